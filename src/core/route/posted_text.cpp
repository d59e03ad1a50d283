#include "core/route/posted_text.h"

#include <boost/json.hpp>

#include "platform/base/utf8.h"
#include "platform/http/media_type.h"
#include "platform/http/token.h"

namespace vt::core {

namespace {

namespace json = boost::json;

bool storableText(std::string_view text) { return text.find('\0') == std::string_view::npos && utf8::valid(text); }
bool storableKeyOrString(json::string_view text) { return storableText(std::string_view(text.data(), text.size())); }

// Depth-first over a parsed document, keys and strings alike; an explicit stack, since a body
// may nest as deep as the parser allows.
bool storableJSON(const json::value& root) {
  std::vector<const json::value*> pending{&root};
  while (!pending.empty()) {
    const json::value* v = pending.back();
    pending.pop_back();
    if (v->is_string()) {
      if (!storableKeyOrString(v->get_string())) return false;
    } else if (v->is_array()) {
      for (const json::value& item : v->get_array()) pending.push_back(&item);
    } else if (v->is_object()) {
      for (const auto& member : v->get_object()) {
        if (!storableKeyOrString(member.key())) return false;
        pending.push_back(&member.value());
      }
    }
  }
  return true;
}

bool jsonType(std::string_view type) { return type == "application/json" || type.ends_with("+json"); }

}  // namespace

Status checkPostedText(const http::Request& req) {
  // structure-allow(method-test): the contract layer checks the text of every request that changes data
  if (!http::changesState(req.method)) return {};
  const auto refused = [] { return failInvalid("error_posted_text_invalid"); };
  const std::string type = http::parseMediaType(req.header("Content-Type")).type;
  if (jsonType(type)) {
    if (!utf8::valid(req.body)) return refused();
    boost::system::error_code ec;
    const json::value doc = json::parse(utf8::skipByteOrderMark(req.body), ec);
    if (!ec && !storableJSON(doc)) return refused();
    return {};
  }
  for (const auto& [name, value] : req.form().items()) {
    if (!storableText(name) || !storableText(value)) return refused();
  }
  return {};
}

}  // namespace vt::core
