#include "catalogue/tag_counts.h"

#include "db/database.h"
#include "core/session/request_context.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "platform/http/media_type.h"
#include "services/tags/published_tag_counts.h"
#include "services/tags/tag_parse.h"

namespace vt::catalogue {

using namespace vt::services;
using namespace vt::core;

namespace {

// A form or query string whose every pair decodes; the shared parser silently drops malformed
// escapes and ';'-separated pairs, which a form post must not get away with.
bool wellFormedEncoding(std::string_view encoded) {
  while (!encoded.empty()) {
    size_t amp = encoded.find('&');
    std::string_view pair = encoded.substr(0, amp);
    encoded = amp == std::string_view::npos ? std::string_view{} : encoded.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos || !http::queryUnescape(pair)) return false;
  }
  return true;
}

bool formParses(const http::Request& req) {
  if (!wellFormedEncoding(req.rawQuery)) return false;
  http::MediaType type = http::parseMediaType(req.header("Content-Type"));
  return type.type != "application/x-www-form-urlencoded" || wellFormedEncoding(req.body);
}

}  // namespace

void HandleAPITagsPublishedCounts(http::Request& req, http::Response& res) {
  if (req.method != "GET" && req.method != "POST") return res.error(405, "method");
  std::string tags(utf8::trimmedCopy(req.query().get("tags")));
  if (req.method == "POST") {
    if (!formParses(req)) return jsonPayload(res, false, Map{{"message", "form"}});
    std::string posted(utf8::trimmedCopy(req.form().get("tags")));
    if (!posted.empty()) tags = std::move(posted);
  }

  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  List items;
  auto parsed = ParseItemTagsFromComma(tags);
  if (parsed && !parsed->keys.empty()) {
    // Without a database every tag counts nothing.
    auto counted = context->db() ? publishedDistinctItemCountByTagKeys(*context->db(), parsed->keys)
                                 : Result<TagKeyCounts>(TagKeyCounts{});
    if (!counted) return respondError(req, res, counted.error());
    const TagKeyCounts& counts = *counted;
    for (size_t n = 0; n < parsed->keys.size(); ++n) {
      const std::string& key = parsed->keys[n];
      std::string label(utf8::trimSpace(parsed->names[n]));
      auto hit = counts.find(key);
      items.push_back(Map{{"key", key},
                          {"label", label.empty() ? key : label},
                          {"count", hit == counts.end() ? int64_t{0} : hit->second}});
    }
  }
  jsonPayload(res, true, Map{{"items", std::move(items)}});
}

}  // namespace vt::catalogue
