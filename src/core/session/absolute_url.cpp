/*
 * Works out which origin the visitor reached and builds absolute addresses on it. A usable
 * configured site address decides alone; otherwise the scheme and host come from the request,
 * where forwarding headers are read only behind a trusted proxy. The cache-key text at the end
 * must cover each request input the scheme and host tests depend on, so a new header read there
 * has to show up in it too.
 */
#include "core/session/absolute_url.h"

#include <boost/url/parse.hpp>

#include "core/session/request_context.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

// The request's configuration; none for a request without context (the install mode), which
// then knows no site address.
const Config* configOf(const http::Request& req) {
  // structure-allow(context-read-back): cookies and addresses are made also for requests without a route context
  const RequestContext* context = requestContext(req);
  // The configuration stays owned by the request's context, so the pointer must not outlive the
  // request.
  return context ? context->config().get() : nullptr;
}

// The text before the first ",", trimmed: the value the nearest proxy was given.
std::string_view firstListed(std::string_view value) { return utf8::trimSpace(value.substr(0, value.find(','))); }

}  // namespace

bool requestIsHTTPS(const http::Request& req) {
  if (req.tls) return true;
  if (!req.viaTrustedProxy) return false;
  const std::string proto = lowerAscii(firstListed(req.header("X-Forwarded-Proto")));
  // An explicit answer ends the search, even "http"; the headers below count only when this one is
  // missing or says something else. "https, http" is read as "https".
  if (proto == "https" || proto == "http") return proto == "https";
  return equalFoldAscii(utf8::trimmedCopy(req.header("X-Forwarded-Ssl")), "on") ||
         equalFoldAscii(utf8::trimmedCopy(req.header("Front-End-Https")), "on") ||
         req.header("CF-Visitor").find("\"scheme\":\"https\"") != std::string::npos;
}

std::string requestHost(const http::Request& req) {
  if (req.viaTrustedProxy) {
    std::string forwarded(firstListed(req.header("X-Forwarded-Host")));
    if (!forwarded.empty()) return forwarded;
  }
  return std::string(utf8::trimSpace(req.host));
}

std::string requestScheme(const http::Request& req) { return requestIsHTTPS(req) ? "https" : "http"; }

// "Example.com:8080" gives "example.com" and "[::1]:8080" gives "::1".
std::string hostNameOnly(std::string_view host) {
  host = utf8::trimSpace(host);
  if (host.empty()) return "";
  std::string_view name = host;
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    if (host.front() == '[') {
      size_t close = host.find(']');
      if (close != std::string_view::npos && close + 1 == colon) name = host.substr(1, close - 1);
    } else {
      std::string_view before = host.substr(0, colon);
      // Another colon before the last one means a bare IPv6 address such as "::1", whose last
      // group is no port, so the text stays whole.
      if (before.find(':') == std::string_view::npos && before.find_first_of("[]") == std::string_view::npos) {
        name = before;
      }
    }
  }
  return lowerAscii(name);
}

std::string siteURLOrigin(std::string_view siteURL) {
  siteURL = utf8::trimSpace(siteURL);
  if (siteURL.empty()) return "";
  auto parsed = boost::urls::parse_uri(siteURL);
  // An address with user-info is refused, so credentials never end up in a published link.
  if (!parsed || parsed->has_userinfo() || parsed->encoded_host().empty()) return "";
  const std::string scheme = lowerAscii(parsed->scheme());
  if (scheme != "http" && scheme != "https") return "";
  return scheme + "://" + lowerAscii(parsed->encoded_host_and_port());
}

std::string absoluteOrigin(const http::Request& req) {
  if (const Config* config = configOf(req)) {
    // An address that yields no http(s) origin counts as not configured, and the request decides.
    if (std::string configured = siteURLOrigin(config->admin.siteURL); !configured.empty()) return configured;
  }
  std::string host = requestHost(req);
  if (host.empty()) return "";
  return requestScheme(req) + "://" + host;
}

std::string absoluteURL(const http::Request& req, std::string_view path) {
  std::string origin = absoluteOrigin(req);
  if (origin.empty()) return "";
  if (path.empty()) return origin + "/";
  if (!path.starts_with('/')) origin += '/';
  return origin + std::string(path);
}

std::string originInputs(const http::Request& req) {
  std::string inputs(utf8::trimSpace(req.host));
  // Both cases write a line, so the later parts keep their place: host "a.example" behind a proxy
  // reporting https gives "a.example", an empty line, "https", then "proxied ".
  inputs += req.tls ? "\ntls" : "\n";
  if (!req.viaTrustedProxy) return inputs;
  // Only a trusted proxy's forwarding headers count: what they say.
  inputs += requestIsHTTPS(req) ? "\nhttps" : "\nhttp";
  inputs += "\nproxied ";
  inputs += firstListed(req.header("X-Forwarded-Host"));
  return inputs;
}

}  // namespace vt::core
