#include "accounts/request_origin.h"

#include <boost/url/parse.hpp>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::accounts {

using namespace vt::core;

namespace {

// "a, b" gives "a", and a value without a comma is taken whole. The result points into the
// argument, which must outlive it.
std::string_view firstListEntry(std::string_view value) {
  return utf8::trimSpace(value.substr(0, value.find(',')));
}

bool equalsOn(std::string_view value) { return equalFoldAscii(utf8::trimSpace(value), "on"); }

std::string requestHost(const http::Request& req, bool trusted) {
  if (trusted) {
    std::string forwarded = req.header("X-Forwarded-Host");
    std::string_view first = firstListEntry(forwarded);
    if (!utf8::trimSpace(forwarded).empty()) return std::string(first);
  }
  std::string host = req.host.empty() ? req.header("Host") : req.host;
  return std::string(utf8::trimSpace(host));
}

std::string requestScheme(const http::Request& req, bool trusted) {
  if (req.tls) return "https";
  if (!trusted) return "http";
  // A clear X-Forwarded-Proto settles the scheme, even as http; the other headers are asked only
  // when it is absent or holds something else.
  std::string proto = lowerAscii(firstListEntry(req.header("X-Forwarded-Proto")));
  if (proto == "https" || proto == "http") return proto;
  if (equalsOn(req.header("X-Forwarded-Ssl")) || equalsOn(req.header("Front-End-Https")) ||
      req.header("CF-Visitor").find("\"scheme\":\"https\"") != std::string::npos) {
    return "https";
  }
  return "http";
}

// The host name of "host", "host:port" or "[v6]:port", lower-cased.
std::string hostNameOnly(std::string_view host) {
  host = utf8::trimSpace(host);
  // "[::1]:8080" gives "::1" and "Host:80" gives "host". A bare "::1" has more than one colon, so
  // none is taken for a port separator.
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close != std::string_view::npos) return lowerAscii(host.substr(1, close - 1));
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos && host.find(':') == colon) {
    host = host.substr(0, colon);
  }
  return lowerAscii(host);
}

bool siteURLIsHTTPSFor(const Config& config, std::string_view host) {
  std::string_view siteURL = utf8::trimSpace(config.admin.siteURL);
  if (siteURL.empty()) return false;
  auto parsed = boost::urls::parse_uri(siteURL);
  if (!parsed || lowerAscii(parsed->scheme()) != "https" || parsed->host().empty()) return false;
  return hostNameOnly(parsed->host()) == hostNameOnly(host);
}

}  // namespace

std::string absoluteOrigin(const http::Request& req, const Config& config) {
  const bool trusted = config.app.trustForwardedHost;
  std::string host = requestHost(req, trusted);
  if (host.empty()) return "";
  std::string scheme = requestScheme(req, trusted);
  // Only the scheme changes; the host keeps the port it came with.
  if (scheme == "http" && siteURLIsHTTPSFor(config, host)) scheme = "https";
  return scheme + "://" + host;
}

}  // namespace vt::accounts
