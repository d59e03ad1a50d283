/*
 * Answers how many published items carry each tag of a comma-separated list. The GET handler takes
 * the list from the query; the POST handler first refuses malformed encoding, then prefers the
 * form's list over the query's. Both pass it to one function, which parses it into keys and names,
 * counts the keys in a single call and replies in JSON.
 */
#include "catalogue/tag_counts.h"

#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/database.h"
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
    // One bad pair fails the whole string: "tags=a&x=%zz" passes its first pair and returns false
    // at the second. An empty string has no pairs and passes.
    if (pair.find(';') != std::string_view::npos || !http::queryUnescape(pair)) return false;
  }
  return true;
}

bool formParses(const http::Request& req) {
  // The query is checked on a post too, because the handler falls back to its tags.
  if (!wellFormedEncoding(req.rawQuery)) return false;
  http::MediaType type = http::parseMediaType(req.header("Content-Type"));
  return type.type != "application/x-www-form-urlencoded" || wellFormedEncoding(req.body);
}

// Answers the counts of the comma-separated tags, in request order.
void answerTagCounts(const http::Request& req, http::Response& res, const RouteContext& ctx, const std::string& tags) {
  List items;
  auto parsed = ParseItemTagsFromComma(tags);
  // A list that doesn't parse or holds no keys still gets a successful answer, with empty items
  // and no count query.
  if (parsed && !parsed->keys.empty()) {
    auto counted = publishedDistinctItemCountByTagKeys(ctx.db(), parsed->keys);
    if (!counted) return respondError(req, res, counted.error());
    const TagKeyCounts& counts = *counted;
    for (size_t n = 0; n < parsed->keys.size(); ++n) {
      const std::string& key = parsed->keys[n];
      // keys and names run in parallel, so one index serves both.
      std::string label(utf8::trimSpace(parsed->names[n]));
      auto hit = counts.find(key);
      items.push_back(Map{{"key", key},
                          {"label", label.empty() ? key : label},
                          {"count", hit == counts.end() ? int64_t{0} : hit->second}});
    }
  }
  jsonPayload(res, true, Map{{"items", std::move(items)}});
}

}  // namespace

void HandleAPITagsPublishedCounts(http::Request& req, http::Response& res, const RouteContext& ctx) {
  answerTagCounts(req, res, ctx, std::string(utf8::trimmedCopy(req.query().get("tags"))));
}

void HandleAPITagsPublishedCountsPosted(http::Request& req, http::Response& res, const RouteContext& ctx) {
  if (!formParses(req)) return jsonPayload(res, false, Map{{"message", "form"}});
  std::string tags(utf8::trimmedCopy(req.form().get("tags")));
  if (tags.empty()) tags = utf8::trimmedCopy(req.query().get("tags"));
  answerTagCounts(req, res, ctx, tags);
}

}  // namespace vt::catalogue
