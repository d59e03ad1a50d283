#pragma once
// The public article list as its handler builds it, and its template values.
#include <cstdint>
#include <string>
#include <vector>

#include "articles/article_tag_views.h"
#include "core/view/page_data.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "stores/articles/article_record.h"

namespace vt::articles {

struct ArticleTagLinkView {
  std::string tag;
  std::string url;  // the list filtered by the tag, keeping the tab and the search; empty when the tag is not enabled
};

struct ArticleCardView {
  stores::ArticleEntry entry;
  std::vector<ArticleTagLinkView> tags;
};

struct ArticleBrowseView {
  std::string tab, tagKey, q;
  std::string publicBase;  // of the covers
  std::string refSecret;   // of the articles' addresses
  std::vector<ArticleCardView> cards;
  int64_t total = 0;
  int64_t page = 1;
  int64_t totalPages = 1;
  std::string urlPrev, urlNext;  // empty at either end
  List pageNav;                  // the numbered pager's entries
  List tagCloud;
  std::string urlRecommend, urlLatest, urlTagClear;
  List rankingRecommend, rankingLatest;
};

// The page data over the frame, with the list's description.
core::TemplateData articleBrowsePageData(const http::Request& req, ArticleBrowseView view);

}  // namespace vt::articles
