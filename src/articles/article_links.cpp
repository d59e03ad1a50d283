#include "articles/article_links.h"

#include "core/refs/public_ref.h"
#include "platform/base/utf8.h"

namespace vt::articles {

std::string articleRefOrEmpty(int64_t articleID) {
  auto ref = EncodePublicArticleRef(articleID);
  return ref ? *ref : "";
}

std::string articleDetailURL(int64_t articleID) {
  std::string ref = articleRefOrEmpty(articleID);
  return ref.empty() ? "#" : "/article/" + ref;
}

int64_t articleIDFromPath(const http::Request& req) {
  return ParseArticlePathSegment(utf8::trimmedCopy(req.pathValue("ref"))).id;
}

}  // namespace vt::articles
