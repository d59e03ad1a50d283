/*
 * Builds a member's two article lists in the user center: their own articles, filtered by status
 * and title, and their favorites. Both handlers take the same path: count the matches, redirect
 * when the asked page lies past the last one, read one page of rows, turn the store entries into
 * row views with cover addresses, and render. The count must come first, since both the redirect
 * and the pager depend on it. The user id comes from the member's session, not from the request.
 */
#include "articles/user_article_lists.h"

#include <map>
#include <string>
#include <vector>

#include "articles/user_article_lists_view.h"
#include "core/i18n/translate.h"
#include "core/route/route_context.h"
#include "core/settings/site_settings.h"
#include "core/view/error_reply.h"
#include "core/view/list_pager.h"
#include "core/view/render.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/item_files/row_field.h"
#include "services/listing/sql_helpers.h"
#include "services/storage/r2_public_url.h"
#include "stores/articles/article_reads.h"
#include "stores/votes/favorite_lists.h"
#include "stores/votes/favorite_rows.h"

namespace vt::articles {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::stores;

namespace {

constexpr std::string_view kOwnListPath = "/user/articles";
constexpr std::string_view kFavoritesPath = "/user/article-favorites";

std::string trimmedQuery(const http::Request& req, std::string_view key) {
  return utf8::trimmedCopy(req.query().get(key));
}

// Collects the ids first so that the tags of the whole page are read in one call instead of one
// per row.
std::vector<OwnArticleRowView> ownArticleRows(SqlRunner& db, const std::string& publicBase,
                                              std::vector<stores::ArticleEntry> entries) {
  std::vector<int64_t> ids;
  for (const stores::ArticleEntry& entry : entries) ids.push_back(entry.article.id);
  std::map<int64_t, std::vector<ArticleTagView>> tags = articleTagViews(db, ids);
  std::vector<OwnArticleRowView> out;
  for (stores::ArticleEntry& entry : entries) {
    const int64_t id = entry.article.id;
    // Only the article is moved out of the entry, so its cover key can still be read on the next
    // line. An article without tags is absent from the map; indexing it there gives an empty list.
    out.push_back({.article = std::move(entry.article),
                   .coverURL = buildR2PublicObjectURL(publicBase, entry.coverKey),
                   .tags = std::move(tags[id])});
  }
  return out;
}

std::vector<FavoriteArticleRowView> favoriteRows(const std::string& publicBase,
                                                 std::vector<stores::FavoriteArticleEntry> favorites) {
  std::vector<FavoriteArticleRowView> out;
  for (stores::FavoriteArticleEntry& f : favorites) {
    // Built before the move below: the cover key is part of the entry being moved, and would be
    // gone if it were read afterwards.
    std::string cover = buildR2PublicObjectURL(publicBase, f.coverKey);
    out.push_back({.favorite = std::move(f), .coverURL = std::move(cover)});
  }
  return out;
}

}  // namespace

// Values are trimmed and blank ones left out, so a status of " 1 " with a blank q gives just
// status=1, and no filter at all gives an empty query.
http::Values userCenterArticlesQuery(std::string_view status, std::string_view q) {
  http::Values values;
  if (std::string_view s = utf8::trimSpace(status); !s.empty()) values.set("status", std::string(s));
  if (std::string_view t = utf8::trimSpace(q); !t.empty()) values.set("q", std::string(t));
  return values;
}

void HandleUserArticles(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser& user = ctx.user();
  Database& db = ctx.db();

  const std::string status = trimmedQuery(req, "status");
  const std::string q = trimmedQuery(req, "q");
  const int64_t page = userCenterListPage(req);
  stores::AuthorArticleFilter storeFilter{.userID = user.ID};
  if (!status.empty()) storeFilter.status = parseInt64Clamped(status);
  // The text is escaped before the wildcards go on; escaping afterwards would make the outer
  // percent signs literal. A search for "go" becomes "%go%" and matches anywhere in the title.
  if (!q.empty()) storeFilter.titlePattern = "%" + browseEscapeLike(q) + "%";
  // Made from the text as typed, not from the pattern, so the redirect and the pager links carry
  // the search without its escapes and wildcards.
  const http::Values filter = userCenterArticlesQuery(status, q);
  auto total = stores::countAuthorArticles(db, storeFilter);
  if (!total) return respondError(req, res, total.error());
  // With three pages, page=9 is sent to page 3 under the same filter. The test for at least one
  // page keeps an empty list from redirecting to a page that does not exist.
  if (const int64_t last = userCenterTotalPages(*total, kUserCenterPageSize); last >= 1 && page > last) {
    http::Values target = filter;
    target.set("page", std::to_string(last));
    return res.redirect(req, std::string(kOwnListPath) + "?" + target.encode(), 302);
  }
  // Uses the same filter as the count, so the rows and the page total agree. Pages count from 1:
  // page 1 skips no rows, page 3 skips two pages' worth.
  auto entries = stores::listAuthorArticles(db, storeFilter, kUserCenterPageSize, (page - 1) * kUserCenterPageSize);
  if (!entries) return respondError(req, res, entries.error());

  const UserArticlesPageView view{
      .articles = {.rows = ownArticleRows(db, effectiveR2PublicURL(db, ctx.objectPublicURL()), std::move(*entries)),
                   .pager = userCenterPagination(kOwnListPath, filter, page, *total, kUserCenterPageSize)},
      .filterStatus = status,
      .filterQ = q,
      .flash = req.query().get("ok")};
  renderHTML(req, res, "user/articles.html",
             baseTemplateData(req, T("user_articles_title"), "user", userArticlesPageData(view, ctx.refSecret())));
}

void HandleUserArticleFavorites(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser& user = ctx.user();
  Database& db = ctx.db();

  const int64_t page = userCenterListPage(req);
  auto counted = stores::countFavorites(db, stores::FavoriteTarget::Article, user.ID);
  if (!counted) return respondError(req, res, counted.error());
  const int64_t total = *counted;
  // The same rule as for the member's own list, but there is no filter to carry along, so the
  // address needs only the page number.
  if (const int64_t last = userCenterTotalPages(total, kUserCenterPageSize); last >= 1 && page > last) {
    return res.redirect(req, strf("%s?page=%lld", std::string(kFavoritesPath).c_str(), static_cast<long long>(last)),
                        302);
  }
  auto rows = stores::listFavoriteArticles(db, user.ID, kUserCenterPageSize, (page - 1) * kUserCenterPageSize);
  if (!rows) return respondError(req, res, rows.error());

  // The empty values mean the pager links have no filter to repeat.
  const UserCenterList<FavoriteArticleRowView> favorites{
      .rows = favoriteRows(effectiveR2PublicURL(db, ctx.objectPublicURL()), std::move(*rows)),
      .pager = userCenterPagination(kFavoritesPath, http::Values{}, page, total, kUserCenterPageSize)};
  renderHTML(req, res, "user/article_favorites.html",
             baseTemplateData(req, T("user_article_favorites_title"), "user",
                              userArticleFavoritesPageData(favorites, ctx.refSecret())));
}

}  // namespace vt::articles
