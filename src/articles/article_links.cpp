#include "articles/article_links.h"

#include "core/refs/public_ref.h"
#include "core/session/request_context.h"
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
  return parsePathSegment(RefKind::Article, utf8::trimmedCopy(req.pathValue("ref")), requestRefSecret(req)).id;
}

}  // namespace vt::articles
