#include "core/web/request_helpers.h"

#include "db/convert.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core {

std::string safeRedirect(std::string_view target) {
  std::string_view t = utf8::trimSpace(target);
  // It ends up in a Location header; no page of the site needs a longer address.
  if (t.size() < 1 || t.size() > kMaxRedirectBytes || t[0] != '/') return "";
  if (t.size() > 1 && (t[1] == '/' || t[1] == '\\')) return "";
  // Browsers drop tabs and line feeds inside URLs and read "\" as "/", so "/\t/evil.example" or
  // "/a\..\/\evil" could still leave the site; such targets are never ours.
  for (unsigned char c : t) {
    if (c < 0x20 || c == 0x7f || c == ' ' || c == '\\') return "";
  }
  return std::string(t);
}

Map int64SetMap(std::span<const int64_t> ids) {
  Map set;
  for (int64_t id : ids) {
    if (id > 0) set.insert_or_assign(std::to_string(id), true);
  }
  return set;
}

bool adminIsAjax(const http::Request& req) {
  if (equalFoldAscii(utf8::trimmedCopy(req.header("X-Requested-With")), "XMLHttpRequest")) return true;
  return utf8::trimmedCopy(req.form().get("_ajax")) == "1";
}

bool wantsJSONReply(const http::Request& req, const http::Response& written) {
  if (req.path.starts_with("/api/")) return true;
  if (lowerAscii(written.headers.get("Content-Type")).starts_with("application/json")) return true;
  return asksForJSON(req);
}

bool asksForJSON(const http::Request& req) {
  if (equalFoldAscii(req.header("X-Requested-With"), "XMLHttpRequest")) return true;
  const std::string accept = lowerAscii(req.header("Accept"));
  return accept.find("application/json") != std::string::npos && accept.find("text/html") == std::string::npos;
}

int64_t formInt64(const http::Request& req, std::string_view name) {
  return db::parseInt64Clamped(utf8::trimmedCopy(req.form().get(name)));
}

}  // namespace vt::core
