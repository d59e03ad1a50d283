/*
 * Serves the article management list and applies its two switches. For the list, the query becomes
 * a TabbedListQuery, then a store filter shared by the count and the page read, and finally
 * template values for the full page or the fragment. A posted action is matched to an
 * ArticleSwitch, and applySwitch runs every switch through the same steps: change, refusal check,
 * log entry, reply. Adding a switch means adding such a constant and a branch in act.
 */
#include "admin/articles_screen.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "admin/admin_list_view.h"
#include "admin/admin_reply.h"
#include "admin/article_audit_screens.h"
#include "admin/screen_texts.h"
#include "admin/tabbed_list_query.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"
#include "services/listing/sql_helpers.h"
#include "services/records/article_records.h"
#include "stores/articles/article_moderation.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::stores;

namespace {

constexpr const char* kArticlesPath = "/admin/articles";

// The store's conditions for the list's filters; the title search is matched as plain text.
stores::ArticleManageFilter manageFilter(const TabbedListQuery& f) {
  // Each field is set only when its filter is given. A tab name other than these three keeps the
  // store filter's default tab.
  stores::ArticleManageFilter filter;
  if (f.tab == "all") filter.tab = stores::ArticleManageTab::All;
  if (f.tab == "offline") filter.tab = stores::ArticleManageTab::Offline;
  if (f.tab == "recommend") filter.tab = stores::ArticleManageTab::Recommended;
  if (!f.userID.empty()) filter.userID = parseInt64Clamped(f.userID);
  // The user's text is escaped before the wildcards go around it, so only the outer two act as
  // wildcards: a search for abc becomes %abc%.
  if (!f.q.empty()) filter.titlePattern = "%" + browseEscapeLike(f.q) + "%";
  return filter;
}

Value rowData(const stores::ArticleEntry& entry, std::string_view refSecret) {
  const stores::ArticleRecord& row = entry.article;
  // The public link carries an encoded reference instead of the plain id. If encoding fails the
  // row is still listed, with "#" as its link.
  auto ref = encodePublicRef(RefKind::Article, row.id, refSecret);
  return Map{{"id", row.id},
             {"title", row.title},
             {"status", static_cast<int64_t>(row.status)},
             {"status_label", articleStatusLabel(row.status)},
             {"is_recommend", row.recommended ? 1 : 0},
             {"content_format", row.contentFormat},
             {"format_label", articleFormatLabel(row.contentFormat)},
             {"published_at", row.publishedAt},
             {"view_count", row.viewCount},
             {"user_id", row.userID},
             {"owner_name", entry.author},
             {"detail_url", ref ? "/article/" + *ref : std::string("#")}};
}

struct ArticlesScreenView {
  AdminList<stores::ArticleEntry> articles;
  TabbedListQuery filters;
  std::string refSecret;
};

Map articlesScreenData(const ArticlesScreenView& view) {
  // The lambda is there to carry refSecret, because adminListData hands its row builder only the
  // entry.
  Map data =
      adminListData(view.articles, [&](const stores::ArticleEntry& entry) { return rowData(entry, view.refSecret); });
  view.filters.putFilters(data);
  return data;
}

void renderList(const http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  const TabbedListQuery f = TabbedListQuery::read(req.query(), kArticleAdminPageSize);
  const stores::ArticleManageFilter filter = manageFilter(f);
  // The count uses the same filter as the page read below, so the pager's total describes the rows
  // being listed. Both reads must succeed before anything is rendered.
  auto total = stores::countArticlesForManagement(db, filter);
  if (!total) return respondError(req, res, total.error());
  // The offset counts the rows before the page: with 30 per page, page 1 starts at 0 and page 3 at
  // 60.
  auto rows =
      stores::listArticlesForManagement(db, filter, kArticleAdminPageSize, (f.page - 1) * kArticleAdminPageSize);
  if (!rows) return respondError(req, res, rows.error());
  const ArticlesScreenView view{
      .articles = {.rows = std::move(*rows), .pager = f.pager(kArticlesPath, *total, kArticleAdminPageSize)},
      .filters = f,
      .refSecret = ctx.refSecret()};
  // Both conditions are needed: a browser opening a link with partial=1 directly still gets the
  // whole page, not a bare fragment.
  const bool partial = adminIsAjax(req) && utf8::trimmedCopy(req.query().get("partial")) == "1";
  renderHTML(req, res, partial ? "admin/article_list_partial.html" : "admin/article_list.html",
             baseTemplateData(req, articlesText("manage_title"), "admin",
                              adminScreenData(req, "articles", articlesScreenData(view))));
  // A refreshed fragment is never shown again from a cache.
  if (partial) res.setHeader("Cache-Control", "no-store");
}

// One switch on a published article: the change, its record, the refusal when the article is
// missing or no longer published, and whether its embeddings stop being served.
struct ArticleSwitch {
  // Gives the number of rows changed. Zero is not an error but the refusal that refusedKey words.
  Result<int64_t> (*change)(SqlRunner& db, int64_t articleID, int64_t now);
  std::string_view action;
  std::string_view refusedKey;
  bool stopsEmbeddings;
};

// Only going offline stops the embeddings. Flipping the recommendation leaves the article
// published, so its embeddings stay in use.
constexpr ArticleSwitch kOffline{stores::takeArticleOffline, "article.offline", "not_offline", true};
constexpr ArticleSwitch kToggleRecommend{stores::toggleArticleRecommend, "article.recommend", "not_toggled", false};

// Runs one switch from change to reply. A database error goes to the error reply and a refusal
// answers 400, and both return before the log entry, so the admin log holds only changes that took
// place.
void applySwitch(const http::Request& req, http::Response& res, const MemberContext& ctx, int64_t articleID,
                 const ArticleSwitch& change) {
  Database& db = ctx.db();
  // Taken once, so the article and its embeddings are changed with the same timestamp.
  const int64_t at = static_cast<int64_t>(std::time(nullptr));
  auto changed = change.change(db, articleID, at);
  if (!changed) return respondError(req, res, changed.error());
  if (*changed == 0) return adminActionReply(req, res, 400, articlesText(change.refusedKey), kArticlesPath);
  writeAdminLog(ctx, req, change.action, "article", strf("id=%lld", static_cast<long long>(articleID)));
  // The article is already offline; stale vectors only widen related lists until the next refresh,
  // so a failure here is logged rather than answered.
  if (change.stopsEmbeddings) {
    if (auto stopped = stores::deactivateArticleEmbeddings(db, articleID, at); !stopped) {
      logf("[admin article offline] id=%lld embeddings: %s", static_cast<long long>(articleID),
           stopped.error().message.c_str());
    }
  }
  adminActionReply(req, res, 200, articlesText("saved"), kArticlesPath);
}

// The action is read from _action first, and the action field counts only when that one is blank.
// The name recommend is an alias accepted in the action field alone; there it becomes toggle_rec.
void act(const http::Request& req, http::Response& res, const MemberContext& ctx) {
  std::string action = utf8::trimmedCopy(req.form().get("_action"));
  if (action.empty()) {
    action = utf8::trimmedCopy(req.form().get("action"));
    if (action == "recommend") action = "toggle_rec";
  }
  // The id is not checked here. One that names no published article changes no row, and
  // applySwitch answers with the switch's refusal.
  const int64_t articleID = parseInt64Clamped(utf8::trimmedCopy(req.form().get("id")));
  if (action == "offline") return applySwitch(req, res, ctx, articleID, kOffline);
  if (action == "toggle_rec") return applySwitch(req, res, ctx, articleID, kToggleRecommend);
  // For an unknown action a script gets a JSON error it can show, while a plain form post just
  // returns to the list.
  if (adminIsAjax(req)) return jsonMsg(res, 400, false, articlesText("bad_action"));
  res.redirect(req, kArticlesPath, 302);
}

}  // namespace

void adminArticleList(http::Request& req, http::Response& res, const MemberContext& ctx) { renderList(req, res, ctx); }

void adminArticleActions(http::Request& req, http::Response& res, const MemberContext& ctx) { act(req, res, ctx); }

}  // namespace vt::admin
