/*
 * Serves the article audit: a filtered, paged list, a detail page, and the approve or reject post.
 * The list reads its filters from the query once and uses them for the count, the rows and the
 * pager links alike. Detail and decision both go through withArticle, which loads the article
 * first and runs the screen only if it exists. A decision always ends in a redirect unless that
 * load fails: back to the detail page with an "err" code, which renderDetail hands to its view, or
 * to the list, with "flash=ok" after a success.
 */
#include "admin/article_audit_screens.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>

#include "admin/admin_reply.h"
#include "admin/article_audit_views.h"
#include "admin/screen_texts.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/records/article_records.h"
#include "services/tags/tag_relations.h"
#include "stores/articles/article_moderation.h"
#include "stores/articles/article_reads.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr const char* kArticleAuditPath = "/admin/article/audit";

// The list's filters as the query gives them, echoed back to the page.
struct ArticleAuditFilters {
  std::string status = "1";
  std::string q;
  int64_t page = 1;

  static ArticleAuditFilters read(const http::Values& query) {
    // A missing or blank status keeps the default "1", so the bare list address does not show
    // every status.
    ArticleAuditFilters f;
    if (std::string status = utf8::trimmedCopy(query.get("status")); !status.empty()) f.status = std::move(status);
    f.q = utf8::trimmedCopy(query.get("q"));
    // The upper bound keeps (page - 1) * kArticleAdminPageSize within int64_t when the list
    // computes its row offset, however large the number in the query; zero and negative pages
    // become 1.
    f.page = std::clamp<int64_t>(parseInt64Clamped(query.get("page")), 1,
                                 std::numeric_limits<int64_t>::max() / kArticleAdminPageSize);
    return f;
  }

  // The search text keeps its wildcards here: the audit looks for titles by pattern.
  stores::ArticleAuditFilter storeFilter() const {
    stores::ArticleAuditFilter filter;
    // "-1" leaves the status unset, so it is not narrowed; other text is converted to a number.
    if (status != "-1") filter.status = parseInt64Clamped(status);
    if (!q.empty()) filter.titlePattern = "%" + q + "%";
    return filter;
  }

  // An empty result means there is no such page: on page 1 the previous target is 0, and on the
  // last page the next one exceeds totalPages. The filters travel along, so paging stays within
  // the same search.
  std::string pageURL(int64_t target, int64_t totalPages) const {
    if (target < 1 || target > totalPages) return "";
    http::Values v;
    v.add("status", status);
    if (!q.empty()) v.add("q", q);
    v.add("page", std::to_string(target));
    return std::string(kArticleAuditPath) + "?" + v.encode();
  }
};

void renderDetail(const http::Request& req, http::Response& res, Database& db, const stores::ArticleEntry& entry) {
  auto tags = LoadArticleTags(db, entry.article.id);
  // Without its tags the page is not shown at all; a failed load gets the error reply instead.
  if (!tags) return respondError(req, res, tags.error());
  const ArticleAuditDetailView view{
      .entry = entry, .tags = std::move(*tags), .errorCode = utf8::trimmedCopy(req.query().get("err"))};
  renderHTML(req, res, "admin/article_audit_detail.html",
             baseTemplateData(req, articlesText("detail_title"), "admin",
                              adminScreenData(req, "article_audit", articleAuditDetailData(view))));
}

void decide(const http::Request& req, http::Response& res, const MemberContext& ctx, int64_t articleID,
            const ArticleAuditServices& services) {
  const std::string action = utf8::trimmedCopy(req.form().get("action"));
  const std::string back = articleAuditPath(articleID);
  // The starting value is never acted on: both branches that reach the checks below assign the
  // outcome, and the others return first.
  Result<ArticleDecision> outcome = ArticleDecision::Decided;
  if (action == "reject") {
    const std::string reason = utf8::trimmedCopy(req.form().get("reject_reason"));
    // Checked before the service is called, so a rejection without a reason changes nothing and
    // returns to the article with "err=reason".
    if (reason.empty()) return res.redirect(req, back + "?err=reason", 302);
    outcome = adminRejectArticle(req, ctx, articleID, reason);
  } else if (action == "approve") {
    outcome = adminApproveArticle(req, ctx, articleID, services);
  } else {
    // An unknown or missing action decides nothing and goes back to the plain list, without the
    // "ok" code.
    return res.redirect(req, kArticleAuditPath, 302);
  }
  // A failed call and a refused decision are kept apart: the failure is logged with its message,
  // while the browser receives only the code "db".
  if (!outcome) {
    logf("[admin article %s] id=%lld err=%s", action.c_str(), static_cast<long long>(articleID),
         outcome.error().message.c_str());
    return res.redirect(req, back + "?err=db", 302);
  }
  // The call itself worked, but the article was not awaiting a decision, for instance because
  // another administrator had already decided it.
  if (*outcome == ArticleDecision::NotPending) return res.redirect(req, back + "?err=status", 302);
  res.redirect(req, std::string(kArticleAuditPath) + "?flash=ok", 302);
}

// The article the path names, for either screen; a bad or unknown id is answered with the 404
// page, a failed read with the error reply.
void withArticle(http::Request& req, http::Response& res, Database& db, std::string_view id,
                 const std::function<void(const stores::ArticleEntry& entry)>& screen) {
  // The id is raw path text, so zero and negative numbers are turned away before the database is
  // asked.
  const int64_t articleID = parseInt64Clamped(id);
  if (articleID <= 0) return renderNotFound(req, res);
  auto article = stores::findArticleEntry(db, articleID);
  if (!article) return respondError(req, res, article.error());
  // The outer result tells whether the read worked, the inner one whether a row was found; both
  // must hold before the double dereference below.
  if (!*article) return renderNotFound(req, res);
  screen(**article);
}

}  // namespace

void adminArticleAuditList(http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  const ArticleAuditFilters f = ArticleAuditFilters::read(req.query());
  const stores::ArticleAuditFilter filter = f.storeFilter();
  // Count and rows take the same filter, so the pager's total describes the list being shown.
  auto total = stores::countArticlesForAudit(db, filter);
  if (!total) return respondError(req, res, total.error());
  auto rows = stores::listArticlesForAudit(db, filter, kArticleAdminPageSize, (f.page - 1) * kArticleAdminPageSize);
  if (!rows) return respondError(req, res, rows.error());
  // With no matching articles this is still 1, so neither pager link is produced on page 1.
  const int64_t pages = adminTotalPages(*total, kArticleAdminPageSize);
  const ArticleAuditListView view{.articles = {.rows = std::move(*rows),
                                               .pager = {.total = *total,
                                                         .page = f.page,
                                                         .pageSize = kArticleAdminPageSize,
                                                         .totalPages = pages,
                                                         .prevURL = f.pageURL(f.page - 1, pages),
                                                         .nextURL = f.pageURL(f.page + 1, pages)}},
                                  .filterStatus = f.status,
                                  .query = f.q,
                                  // A decision comes back with the outcome code "ok".
                                  .decided = req.query().get("flash") == "ok"};
  renderHTML(req, res, "admin/article_audit_list.html",
             baseTemplateData(req, articlesText("audit_title"), "admin",
                              adminScreenData(req, "article_audit", articleAuditListData(view))));
}

void adminArticleAuditDetail(http::Request& req, http::Response& res, const MemberContext& ctx, std::string_view id) {
  // The lambda captures by reference, which holds because withArticle calls it before returning
  // and does not keep it.
  withArticle(req, res, ctx.db(), id,
              [&](const stores::ArticleEntry& entry) { renderDetail(req, res, ctx.db(), entry); });
}

void adminArticleAuditDecide(http::Request& req, http::Response& res, const MemberContext& ctx, std::string_view id,
                             const ArticleAuditServices& services) {
  withArticle(req, res, ctx.db(), id,
              [&](const stores::ArticleEntry& entry) { decide(req, res, ctx, entry.article.id, services); });
}

}  // namespace vt::admin
