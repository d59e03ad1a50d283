#pragma once
// One public article as its handler builds it, and its template values.
#include <cstdint>
#include <string>
#include <vector>

#include "articles/article_tag_views.h"
#include "core/view/page_data.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "stores/articles/article_record.h"

namespace vt::articles {

struct ArticlePageView {
  int64_t id = 0;
  std::string refSecret;  // of the article's address
  std::string title, author;
  std::string description;  // the summary, else a snippet of the body
  TrustedHtml contentHTML;
  bool hasMermaid = false;
  std::string coverURL;  // empty without a cover
  List downloadAttachments;
  int64_t publishedAt = 0;
  int64_t viewCount = 0, likeCount = 0, dislikeCount = 0;
  bool liked = false, disliked = false, favorited = false;
  std::vector<ArticleTagView> tags;
  std::string rejectReason;
  stores::ArticleStatus status = stores::ArticleStatus::Published;
  bool preview = false;  // not published: shown to its author and administrators only
  List comments;
};

// The page data over the frame: the article, its comments, and the page's own title, description,
// canonical address, structured data and sharing fields. A preview is kept out of search
// engines; the structured data names an image only when there is a cover.
core::TemplateData articlePageData(const http::Request& req, const ArticlePageView& view);

}  // namespace vt::articles
