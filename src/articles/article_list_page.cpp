/*
 * Answers a list request by turning its query values into one filter that drives both the store
 * reads and the links on the page. The count is read before the rows, because the requested page
 * is clamped to the last one and the row offset follows from the clamped number. A failed count,
 * list, sidebar or tag cloud read ends the request with an error reply before the view is built.
 * The links are then made from copies of one set of query values, so moving between tabs, tags and
 * pages keeps the rest of the filter.
 */
#include "articles/article_list_page.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "articles/article_links.h"
#include "articles/article_list_page_view.h"
#include "articles/article_list_side.h"
#include "core/route/route_context.h"
#include "core/settings/site_settings.h"
#include "core/view/error_reply.h"
#include "core/view/page_nav.h"
#include "core/view/render.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/utf8.h"
#include "services/listing/sql_helpers.h"
#include "services/tags/tag_parse.h"
#include "stores/articles/article_reads.h"

namespace vt::articles {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::stores;

namespace {

struct ListFilter {
  std::string tab;     // as asked; only "recommend" filters
  std::string tagKey;  // normalised
  std::string q;       // trimmed
  int64_t page = 1;
};

// Brings raw query values to the form the rest of the page relies on: the tab is never empty and
// the page is at least 1. The upper bound of the page is applied in HandleArticleBrowse, once the
// total is known.
ListFilter readFilter(const http::Request& req) {
  const http::Values& query = req.query();
  ListFilter f;
  f.tab = utf8::trimmedCopy(query.get("tab"));
  if (f.tab.empty()) f.tab = "latest";
  f.tagKey = NormalizeTagKey(query.get("tag"));
  f.q = utf8::trimmedCopy(query.get("q"));
  f.page = std::max<int64_t>(1, parseInt64Clamped(query.get("page")));
  return f;
}

stores::PublicArticleFilter storeFilter(const ListFilter& f) {
  stores::PublicArticleFilter filter;
  filter.recommendedOnly = f.tab == "recommend";
  filter.tagKey = f.tagKey;
  // The outer percent signs are added after the escaping, so they stay wildcards and the words
  // match anywhere in the text. With an empty search no pattern is set.
  if (!f.q.empty()) filter.textPattern = "%" + browseEscapeLike(f.q) + "%";
  return filter;
}

// The request's query values as every link of the page starts from them (those it reads).
http::Values baseQuery(const http::Request& req, const ListFilter& f) {
  http::Values base;
  for (std::string_view key : kArticleListQueryKeys) {
    for (std::string& value : req.query().all(key)) base.add(std::string(key), std::move(value));
  }
  // Replaces the tag as typed with its normalised key, so the links carry the same key the store
  // filters by.
  if (!f.tagKey.empty()) base.set("tag", f.tagKey);
  // "latest" is what readFilter assumes when no tab is given, so these links can leave it out and
  // still open the same list.
  if (f.tab == "latest") {
    base.remove("tab");
  } else {
    base.set("tab", f.tab);
  }
  if (f.q.empty()) base.remove("q");
  return base;
}

std::string listLink(http::Values values) { return std::string(kArticleListPath) + "?" + values.encode(); }

// Works on a copy, so one set of values can serve many links. Setting replaces the old value: on a
// list filtered by one tag, another tag's link swaps the tag rather than adding a second.
std::string linkWith(const http::Values& sansPage, std::string_view key, std::string value) {
  http::Values copy = sansPage;
  copy.set(std::string(key), std::move(value));
  return listLink(std::move(copy));
}

std::vector<ArticleCardView> articleCards(std::vector<stores::ArticleEntry> entries, SqlRunner& db,
                                          const http::Values& sansPage) {
  // The ids are gathered first so that the tags of the whole page come from one call instead of
  // one per card.
  std::vector<int64_t> ids;
  for (const stores::ArticleEntry& entry : entries) ids.push_back(entry.article.id);
  std::map<int64_t, std::vector<ArticleTagView>> tags = articleTagViews(db, ids);
  std::vector<ArticleCardView> cards;
  for (stores::ArticleEntry& entry : entries) {
    ArticleCardView card;
    // An article without tags has no entry in the map; indexing then gives an empty list and the
    // loop is skipped.
    for (const ArticleTagView& tag : tags[entry.article.id]) {
      card.tags.push_back({.tag = tag.tag, .url = tag.linked ? linkWith(sansPage, "tag", tag.key) : std::string()});
    }
    // Moved only after the tag loop, which still needs the article's id from the entry.
    card.entry = std::move(entry);
    cards.push_back(std::move(card));
  }
  return cards;
}

}  // namespace

void HandleArticleBrowse(http::Request& req, http::Response& res, const RouteContext& ctx) {
  Database& db = ctx.db();

  ListFilter f = readFilter(req);
  const stores::PublicArticleFilter filter = storeFilter(f);
  auto total = stores::countPublicArticles(db, filter);
  if (!total) return respondError(req, res, total.error());
  // Rounds up: 41 articles at 20 a page give 60 / 20 = 3 pages. No articles give 19 / 20 = 0,
  // raised to 1 so that an empty list still has a first page.
  const int64_t totalPages = std::max<int64_t>(1, (*total + kArticleListPageSize - 1) / kArticleListPageSize);
  // A page past the end shows the last one: page 9 of 3 becomes 3, with offset 40.
  const int64_t page = std::min(f.page, totalPages);
  auto entries = stores::listPublicArticles(db, filter, kArticleListPageSize, (page - 1) * kArticleListPageSize);
  if (!entries) return respondError(req, res, entries.error());
  const std::string& refSecret = ctx.refSecret();
  auto recommended = articleBrowseSidebar(db, true, refSecret);
  auto latest = articleBrowseSidebar(db, false, refSecret);
  // When both sidebars fail, the error of the recommended one is reported.
  if (!recommended || !latest) return respondError(req, res, (!recommended ? recommended : latest).error());
  auto tagCloud = articleBrowseTagCloud(db, f.tagKey, f.tab, f.q);
  if (!tagCloud) return respondError(req, res, tagCloud.error());

  http::Values base = baseQuery(req, f);
  // Changing the tab or tag must start again at the first page, since the old page number belongs
  // to another list. Only the numbered pager gets the values with the page still in them.
  http::Values sansPage = base;
  sansPage.remove("page");
  http::Values clearTag = sansPage;
  clearTag.remove("tag");
  ArticleBrowseView view{
      .tab = f.tab,
      .tagKey = f.tagKey,
      .q = f.q,
      .publicBase = effectiveR2PublicURL(db, ctx.objectPublicURL()),
      .refSecret = refSecret,
      .cards = articleCards(std::move(*entries), db, sansPage),
      .total = *total,
      .page = page,
      .totalPages = totalPages,
      .pageNav = browseBuildPageNav(kArticleListPath, base, page, totalPages),
      .tagCloud = std::move(*tagCloud),
      .urlRecommend = linkWith(sansPage, "tab", "recommend"),
      .urlLatest = linkWith(sansPage, "tab", "latest"),
      .urlTagClear = listLink(clearTag),
      .rankingRecommend = std::move(*recommended),
      .rankingLatest = std::move(*latest),
  };
  // The first page is linked without a page value: from page 3 the link says page=2, from page 2
  // it has none.
  if (page > 1)
    view.urlPrev = page - 1 >= 2 ? linkWith(sansPage, "page", std::to_string(page - 1)) : listLink(sansPage);
  if (page < totalPages) view.urlNext = linkWith(sansPage, "page", std::to_string(page + 1));
  renderHTML(req, res, "public/articles.html", articleBrowsePageData(req, std::move(view)));
}

}  // namespace vt::articles
