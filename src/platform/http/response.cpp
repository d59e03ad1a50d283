/*
 * Builds the parts of a reply that need care: Set-Cookie text, redirects, plain error bodies and
 * reason phrases. Handlers call write, error or redirect, each of which sets the status and body
 * and marks the response as written. A redirect location passes through resolveLocation, then
 * hexEscapeNonAscii for the header and htmlEscape for the link in the body. settleServed comes
 * last, once the status is final, because that status decides whether the queued work runs.
 */
#include "platform/http/response.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/base/log.h"
#include "platform/http/escape.h"
#include "platform/http/path_clean.h"

namespace vt::http {
namespace {

// Accepts visible ASCII other than the listed separators; space, control bytes and bytes from 0x7f
// up fail the range test.
bool isCookieNameByte(unsigned char c) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={}";
  return c > 0x20 && c < 0x7f && kSeparators.find(static_cast<char>(c)) == std::string_view::npos;
}

// Drops the bytes that fail the test and keeps the rest, so a bad byte shortens the text instead
// of rejecting it.
std::string keepBytes(std::string_view s, bool (*valid)(unsigned char)) {
  std::string out;
  for (unsigned char c : s) {
    if (valid(c)) out += static_cast<char>(c);
  }
  return out;
}

// Quotes and backslashes are filtered out before any quoting, so the added pair of quotes is the
// only one: a, space, quote, b becomes "a b" in quotes.
std::string sanitizeCookieValue(std::string_view value) {
  std::string v =
      keepBytes(value, [](unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\'; });
  // Spaces and commas survive only inside quotes.
  if (v.find_first_of(" ,") != std::string::npos) return "\"" + v + "\"";
  return v;
}

// Host names and IPv4 literals; anything else would be refused by browsers anyway.
bool validCookieDomain(std::string_view domain) {
  if (domain.empty() || domain.size() > 255) return false;
  return std::all_of(domain.begin(), domain.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

// True when the text starts with "//" or with a scheme, that is a letter, then letters, digits,
// '+', '-' or '.', up to a colon.
bool hasSchemeOrHost(std::string_view url) {
  if (url.starts_with("//")) return true;
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  // A colon after the first '/', '?' or '#' belongs to the path or query, so "/a:b" and "x?t=1:2"
  // are relative. When none of the three occurs, npos is larger than any colon position and the
  // test passes on.
  if (url.find_first_of("/?#") < colon) return false;
  unsigned char first = url[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
  return std::all_of(url.begin(), url.begin() + colon, [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  });
}

// A location relative to the request's directory becomes root-relative and cleaned.
std::string resolveLocation(const Request& req, std::string_view location) {
  if (hasSchemeOrHost(location)) return std::string(location);
  std::string url(location);
  if (url.empty() || url[0] != '/') {
    std::string oldPath = req.path.empty() ? "/" : req.path;
    // Keeps the request path up to and including its last slash: "/a/b" with location "c" gives
    // "/a/c", and with "../c" gives "/a/../c", which cleaning turns into "/c".
    url = oldPath.substr(0, oldPath.rfind('/') + 1) + url;
  }
  std::string query;
  // The query is set aside so that cleaning cannot touch dots or slashes inside it.
  if (std::size_t q = url.find('?'); q != std::string::npos) {
    query = url.substr(q);
    url.resize(q);
  }
  const bool trailing = url.ends_with('/');
  url = cleanPath(url);
  // cleanPath drops a trailing slash except at the root, so it is put back here; the second test
  // keeps "/" from becoming "//".
  if (trailing && !url.ends_with('/')) url += '/';
  return url + query;
}

// Percent-encodes each byte from 0x80 up, so the UTF-8 bytes C3 A9 become "%C3%A9". ASCII passes
// unchanged, which also keeps existing escapes such as "%20" from being encoded twice.
std::string hexEscapeNonAscii(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x80) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

// An invalid name yields empty text for the whole cookie, whereas bad bytes in the value or path
// are filtered out and a bad domain only loses its attribute.
std::string Cookie::serialize() const {
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return isCookieNameByte(c); })) {
    return {};
  }
  std::string out = name + "=" + sanitizeCookieValue(value);
  if (!path.empty()) {
    out += "; Path=" + keepBytes(path, [](unsigned char c) { return c >= 0x20 && c < 0x7f && c != ';'; });
  }
  // One leading dot is removed, so ".example.com" is sent as "example.com". Reading domain[0]
  // relies on validCookieDomain having refused empty text.
  if (validCookieDomain(domain)) out += "; Domain=" + domain.substr(domain[0] == '.' ? 1 : 0);
  // Unset means no attribute at all; a negative age such as -1 is sent as 0.
  if (maxAge) out += "; Max-Age=" + std::to_string(std::max<int64_t>(*maxAge, 0));
  if (httpOnly) out += "; HttpOnly";
  if (secure) out += "; Secure";
  switch (sameSite) {
    case SameSite::Default:
      break;
    case SameSite::Lax:
      out += "; SameSite=Lax";
      break;
    case SameSite::Strict:
      out += "; SameSite=Strict";
      break;
    case SameSite::None:
      out += "; SameSite=None";
      break;
  }
  return out;
}

void Response::write(int statusCode, std::string_view contentType, std::string content) {
  status = statusCode;
  if (!contentType.empty()) headers.set("Content-Type", std::string(contentType));
  body = std::move(content);
  written = true;
}

void Response::error(int statusCode, std::string_view text) {
  // A length set earlier described a different body.
  headers.remove("Content-Length");
  headers.set("Content-Type", "text/plain; charset=utf-8");
  headers.set("X-Content-Type-Options", "nosniff");
  status = statusCode;
  body = std::string(text) + "\n";
  bodyFile.clear();
  bodyFileOpened.reset();
  written = true;
}

void Response::redirect(const Request& req, std::string_view location, int statusCode) {
  std::string url = resolveLocation(req, location);
  // Must be read before Content-Type is set below, since the choice of a link body further down
  // depends on what the handler had set.
  const bool hadContentType = headers.has("Content-Type");
  headers.set("Location", hexEscapeNonAscii(url));
  if (!hadContentType && (req.method == "GET" || req.method == "HEAD")) {
    headers.set("Content-Type", "text/html; charset=utf-8");
  }
  status = statusCode;
  body.clear();
  bodyFile.clear();
  bodyFileOpened.reset();
  // A HEAD request gets the Content-Type but no body, and a handler that chose its own
  // Content-Type gets no generated link.
  if (!hadContentType && req.method == "GET") {
    body = "<a href=\"" + htmlEscape(url) + "\">" + std::string(statusText(statusCode)) + "</a>.\n\n";
  }
  written = true;
}

void Response::settleServed() {
  // Taking the list out first means the work is used up whatever the status, so a second call
  // finds nothing. It also keeps the loop valid if a callback queues more work, which goes to the
  // new list.
  std::vector<std::function<void()>> work = std::exchange(servedWork_, {});
  if (status < 200 || status >= 400) return;
  for (const std::function<void()>& count : work) {
    // What counts a visit never changes the answer the visitor already has.
    try {
      count();
    } catch (const std::exception& e) {
      logf("http: counting a served reply failed: %s", e.what());
    }
  }
}

// The views point at string literals, so they stay valid for the life of the program.
std::string_view statusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      // Empty text marks a code without a phrase here; appendResponseHead then writes, for 299,
      // "status code 299".
      return "";
  }
}

}  // namespace vt::http
