/*
 * Turns the finished list view into template values and lays them over the common page frame. It
 * is given no database, so the rows, counts and links must be settled by the handler beforehand;
 * what it adds itself is mostly flags drawn from those values.
 */
#include "articles/article_list_page_view.h"

#include "articles/article_links.h"
#include "articles/article_list_page.h"
#include "core/i18n/translate.h"
#include "core/view/view_values.h"
#include "services/records/article_records.h"

namespace vt::articles {

using namespace vt::services;
using namespace vt::core;

// The view is taken by value so that its larger lists can be moved into the page data.
TemplateData articleBrowsePageData(const http::Request& req, ArticleBrowseView view) {
  List items = listOf(view.cards, [&](const ArticleCardView& card) -> Value {
    Map out = articleCardData(card.entry, view.publicBase, view.refSecret);
    // Assigning replaces a "Tags" value the shared card data may already hold with the links made
    // for this list.
    out.insert_or_assign("Tags", listOf(card.tags, [](const ArticleTagLinkView& tag) -> Value {
                           return Map{{"Tag", tag.tag}, {"URL", tag.url}};
                         }));
    return out;
  });
  // HasPrev and HasNext test the same conditions under which HandleArticleBrowse fills URLPrev and
  // URLNext, so neither flag is true beside an empty link.
  Map data{
      {"Tab", view.tab},
      {"TagKey", view.tagKey},
      {"SearchQuery", view.q},
      {"Items", std::move(items)},
      {"Total", view.total},
      {"Page", view.page},
      {"PageSize", kArticleListPageSize},
      {"TotalPages", view.totalPages},
      {"HasPrev", view.page > 1},
      {"HasNext", view.page < view.totalPages},
      {"URLPrev", view.urlPrev},
      {"URLNext", view.urlNext},
      {"PageNav", std::move(view.pageNav)},
      {"TagCloud", std::move(view.tagCloud)},
      {"URLRecommend", view.urlRecommend},
      {"URLLatest", view.urlLatest},
      {"URLTagClear", view.urlTagClear},
      {"HasTagFilter", !view.tagKey.empty()},
      {"ListPath", std::string(kArticleListPath)},
      {"RankingRecommend", std::move(view.rankingRecommend)},
      {"RankingLatest", std::move(view.rankingLatest)},
  };
  TemplateData page = baseTemplateData(req, T("article_browse_title"), "articles", std::move(data));
  page.insert_or_assign("Description", T("article_browse_desc"));
  return page;
}

}  // namespace vt::articles
