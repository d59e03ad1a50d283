/*
 * Builds the page of one tag from two lists of light entries, items and articles. The handler
 * resolves the slug to a tag row, tagHubPageView loads both lists, picks or merges them by ctype,
 * cuts out one page and has cards filled for that slice alone, and tagHubPageData turns the result
 * into template values. Paging is done in memory over the loaded entries, so the slice has to be
 * fixed before any card is built, and the entries must stay in place while cards are written into
 * them.
 */
#include "catalogue/tag_hub.h"

#include <algorithm>
#include <vector>

#include "catalogue/item_lists.h"
#include "catalogue/public_page.h"
#include "catalogue/query_links.h"
#include "catalogue/tag_hub_entries.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_nav.h"
#include "core/view/render.h"
#include "core/view/view_values.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/tags/tag_parse.h"
#include "services/tags/tag_views.h"
#include "stores/tags/tag_lists.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr std::string_view kAllKinds = "all";

// Items then articles, newest first; an article published in the same second as an item comes
// first. The sort is stable, so each kind keeps its loaded order among equal times.
std::vector<TagHubEntry> mergeByTime(std::vector<TagHubEntry> items, std::vector<TagHubEntry> articles) {
  std::vector<TagHubEntry> all = std::move(items);
  all.insert(all.end(), std::make_move_iterator(articles.begin()), std::make_move_iterator(articles.end()));
  std::stable_sort(all.begin(), all.end(), [](const TagHubEntry& a, const TagHubEntry& b) {
    if (a.publishedAt != b.publishedAt) return a.publishedAt > b.publishedAt;
    return a.ctype == "article" && b.ctype == "item";
  });
  return all;
}

// Splits the page's entries by kind, since each card loader takes one kind, and passes pointers so
// that the cards land in the caller's entries. The order of the page is therefore untouched. A
// failure on the items returns before the articles are tried.
Status fillCards(SqlRunner& db, const Config* config, std::span<TagHubEntry> shown, std::string_view locale) {
  std::vector<TagHubEntry*> items, articles;
  for (TagHubEntry& e : shown) (e.ctype == "item" ? items : articles).push_back(&e);
  std::string base = publicThumbBase(db, config);
  const std::string secret = refSecretOf(config);
  const bool showFilters = browseShowPublicBrowseFilters(config);
  if (auto filled = tagHubFillItemCards(db, items, showFilters, base, locale, secret); !filled) return filled;
  return tagHubFillArticleCards(db, articles, base, secret);
}

}  // namespace

Result<TagHubPageView> tagHubPageView(SqlRunner& db, const Config* config, const TagHubTag& tag,
                                      const http::Values& query, std::string_view locale) {
  std::string ctype(utf8::trimmedCopy(query.get("ctype")));
  if (ctype.empty()) ctype = kAllKinds;
  http::Values kept;
  // The default kind stays out of the pager links, so the unfiltered list has one plain address.
  if (ctype != kAllKinds) kept.add("ctype", ctype);

  // Both lists are loaded even when one kind is chosen, because the view reports the totals of
  // both.
  auto loadedItems = tagHubLoadItemEntries(db, tag.key);
  if (!loadedItems) return std::unexpected(loadedItems.error());
  TagHubList& items = *loadedItems;
  auto loadedArticles = tagHubLoadArticleEntries(db, tag.key);
  if (!loadedArticles) return std::unexpected(loadedArticles.error());
  TagHubList& articles = *loadedArticles;
  std::vector<TagHubEntry> entries;
  if (ctype == "item") {
    entries = std::move(items.entries);
  } else if (ctype == "article") {
    entries = std::move(articles.entries);
  } else {
    entries = mergeByTime(std::move(items.entries), std::move(articles.entries));
  }

  // Counts the loaded entries, at most kTagHubListLimit of each kind, whereas itemTotal and
  // articleTotal cover every match. A tag with 350 items and no articles has itemTotal 350 but
  // total 200, and so 10 pages.
  const int64_t total = static_cast<int64_t>(entries.size());
  // Rounds up, with at least one page: 45 entries give (45 + 19) / 20 = 3, and none give 0, raised
  // to 1.
  const int64_t totalPages = std::max<int64_t>(1, (total + kTagHubPageSize - 1) / kTagHubPageSize);
  // The clamp must come before the offsets: it keeps the multiplications small and from within the
  // list. With 45 entries, page=9 becomes 3 and shows entries 40 to 44; with none, from and to are
  // both 0.
  const int64_t page = std::clamp<int64_t>(parseInt64Clamped(query.get("page")), 1, totalPages);
  const size_t from = static_cast<size_t>(std::min(total, (page - 1) * kTagHubPageSize));
  const size_t to = static_cast<size_t>(std::min(total, page * kTagHubPageSize));
  // A view into entries, which must not grow or be reassigned while shown is in use.
  std::span<TagHubEntry> shown(entries.data() + from, to - from);
  if (auto filled = fillCards(db, config, shown, locale); !filled) return std::unexpected(filled.error());

  const std::string path = tagHubPath(tag.key);
  TagHubPageView view{.tag = tag,
                      .ctype = ctype,
                      .total = total,
                      .itemTotal = items.total,
                      .articleTotal = articles.total,
                      .page = page,
                      .totalPages = totalPages,
                      .pageNav = browseBuildPageNav(path, kept, page, totalPages)};
  for (TagHubEntry& e : shown) {
    // The entry is moved out, so entries is spent after this loop. A dropped entry still counts in
    // total, and the page simply has fewer rows.
    if (!e.card.empty()) view.rows.push_back(std::move(e));  // an empty card: removed since the list was read
  }
  if (page > 1) {
    http::Values prev = kept;
    // The first page is linked without a page parameter, so page 2 links back to the same address
    // the visitor started from; page 3 links to page=2.
    if (page - 1 > 1) prev.add("page", std::to_string(page - 1));
    view.urlPrev = pathWithQuery(path, prev);
  }
  if (page < totalPages) {
    http::Values next = kept;
    next.add("page", std::to_string(page + 1));
    view.urlNext = pathWithQuery(path, next);
  }
  return view;
}

// Works from the view alone and reads no database. The links to each kind carry no page, so
// switching kind starts again at the first page.
Map tagHubPageData(const TagHubPageView& view) {
  const std::string path = tagHubPath(view.tag.key);
  return Map{
      {"TagName", view.tag.name},
      {"TagKey", view.tag.key},
      {"CType", view.ctype},
      {"Rows", listOf(view.rows,
                      [](const TagHubEntry& e) {
                        return Value(Map{{"CType", e.ctype}, {"Card", e.card}});
                      })},
      {"Total", view.total},
      {"ItemTotal", view.itemTotal},
      {"ArticleTotal", view.articleTotal},
      {"Page", view.page},
      {"TotalPages", view.totalPages},
      {"HasPrev", view.page > 1},
      {"HasNext", view.page < view.totalPages},
      {"URLPrev", view.urlPrev},
      {"URLNext", view.urlNext},
      {"PageNav", view.pageNav},
      {"URLAll", path},
      {"URLItem", path + "?ctype=item"},
      {"URLArticle", path + "?ctype=article"},
      {"URLSource", "/source?tag=" + http::queryEscape(view.tag.key)},
      {"URLArticles", "/articles?tag=" + http::queryEscape(view.tag.key)},
      {"ItemCountPub", view.tag.itemCount},
      {"ArticleCountPub", view.tag.articleCount},
  };
}

void HandleTagHub(http::Request& req, http::Response& res, const RouteContext& ctx) {
  std::string key = NormalizeTagKey(utf8::trimmedCopy(req.pathValue("slug")));
  if (key.empty()) return renderNotFound(req, res);
  Database& db = ctx.db();
  auto found = stores::readTagByKey(db, key);
  if (!found) return respondError(req, res, found.error());
  // The outer result tells a failed read, the inner one a missing tag: the first gets an error
  // reply, the second a not-found page.
  if (!*found) return renderNotFound(req, res);

  TagHubTag tag{key, utf8::trimmedCopy((*found)->name), (*found)->itemCount, (*found)->articleCount};
  // Done before the view is built, because tagHubPageView copies the tag as given and the page
  // title uses the name too.
  if (tag.name.empty()) tag.name = key;
  auto view = tagHubPageView(db, &ctx.config(), tag, req.query(), ctx.locale());
  if (!view) return respondError(req, res, view.error());
  TemplateData page = baseTemplateData(req, tag.name + " - " + T("tag_hub_title"), "tag_hub", tagHubPageData(*view));
  page.insert_or_assign("Description", T("tag_hub_desc"));
  renderHTML(req, res, "public/tag_hub.html", std::move(page));
}

}  // namespace vt::catalogue
