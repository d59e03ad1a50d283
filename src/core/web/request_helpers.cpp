#include "core/web/request_helpers.h"

#include <optional>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

// Host of "host:port" or "[v6host]:port"; nothing when the text is not of that form.
std::optional<std::string> hostOfHostPort(std::string_view hp) {
  size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;  // missing port
  std::string_view h;
  if (hp.starts_with('[')) {
    size_t close = hp.find(']');
    if (close == std::string_view::npos || close + 1 != colon) return std::nullopt;
    h = hp.substr(1, close - 1);
  } else {
    h = hp.substr(0, colon);
    if (h.find(':') != std::string_view::npos) return std::nullopt;  // too many colons
  }
  std::string_view p = hp.substr(colon + 1);
  if (h.find_first_of("[]") != std::string_view::npos || p.find_first_of("[]") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(h);
}

}  // namespace

std::string getClientIP(const http::Request& req, bool trustForwarded) {
  if (trustForwarded) {
    std::string forwarded = req.header("X-Forwarded-For");
    // An empty first entry (", 1.2.3.4") names nobody; fall through rather than answer "".
    std::string_view first = utf8::trimSpace(std::string_view(forwarded).substr(0, forwarded.find(',')));
    if (!first.empty()) return std::string(first);
    std::string realIP = req.header("X-Real-IP");
    if (!utf8::trimSpace(realIP).empty()) return std::string(utf8::trimSpace(realIP));
  }
  std::string_view remote = utf8::trimSpace(req.remoteAddr);
  return hostOfHostPort(remote).value_or(req.remoteAddr);
}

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

bool wantsJSONReply(const http::Request& req, const http::Response& written) {
  if (req.path.starts_with("/api/")) return true;
  if (lowerAscii(written.headers.get("Content-Type")).starts_with("application/json")) return true;
  if (equalFoldAscii(req.header("X-Requested-With"), "XMLHttpRequest")) return true;
  const std::string accept = lowerAscii(req.header("Accept"));
  return accept.find("application/json") != std::string::npos && accept.find("text/html") == std::string::npos;
}

}  // namespace vt::core
