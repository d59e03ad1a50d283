/*
 * Converts between article ids and the references used in addresses; the secret that builds a
 * reference must also be the one that parses it.
 */
#include "articles/article_links.h"

#include "core/refs/public_ref.h"
#include "platform/base/utf8.h"

namespace vt::articles {

using namespace vt::core;

std::string articleRefOrEmpty(int64_t articleID, std::string_view refSecret) {
  auto ref = encodePublicRef(RefKind::Article, articleID, refSecret);
  return ref ? *ref : "";
}

std::string articleDetailURL(int64_t articleID, std::string_view refSecret) {
  std::string ref = articleRefOrEmpty(articleID, refSecret);
  return ref.empty() ? "#" : "/article/" + ref;
}

int64_t articleIDFromPath(const http::Request& req, const core::RouteContext& ctx) {
  // Only the id is returned, so callers cannot tell a legacy id from a reference.
  return parsePathSegment(RefKind::Article, utf8::trimmedCopy(req.pathValue("ref")), ctx.refSecret()).id;
}

}  // namespace vt::articles
