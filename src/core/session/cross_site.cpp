#include "core/session/cross_site.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/session/absolute_url.h"
#include "core/web/json_reply.h"
#include "platform/base/ascii.h"
#include "platform/http/media_type.h"
#include "platform/http/token.h"

namespace vt::core {

namespace {

struct HostPort {
  std::string host;  // lower-cased
  std::string port;  // empty when not written
};

HostPort splitHostPort(std::string_view authority) {
  std::size_t colon = authority.rfind(':');
  // "[::1]" holds colons of its own.
  if (colon != std::string_view::npos && authority.find(']', colon) != std::string_view::npos)
    colon = std::string_view::npos;
  if (colon == std::string_view::npos) return {lowerAscii(authority), ""};
  return {lowerAscii(authority.substr(0, colon)), std::string(authority.substr(colon + 1))};
}

// The scheme, host and effective port of an origin or a URL; nullopt when it names none. An
// authority with user-info never names this site: browsers send none in Origin or Referer.
struct Origin {
  std::string scheme;
  HostPort at;
};
std::optional<Origin> parseOrigin(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.empty() || rest.find('@') != std::string_view::npos) return std::nullopt;
  Origin origin{lowerAscii(url.substr(0, sep)), splitHostPort(rest)};
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  if (origin.at.port.empty()) origin.at.port = origin.scheme == "https" ? "443" : "80";
  return origin;
}

// A Host header without a port means the port the browser used, the origin's own.
bool sameHost(const Origin& origin, std::string_view hostHeader) {
  const HostPort host = splitHostPort(http::trimAscii(hostHeader));
  return !host.host.empty() && host.host == origin.at.host && (host.port.empty() || host.port == origin.at.port);
}

bool sameOrigin(const Origin& a, const Origin& b) {
  return a.scheme == b.scheme && a.at.host == b.at.host && a.at.port == b.at.port;
}

// The scheme the visitor used when something says so: TLS here, a trusted proxy's
// X-Forwarded-Proto, or the configured site address on the addressed host. Empty when unknown (a
// plain connection that may come through a TLS proxy): then an https page of the same host is
// no less this site, while an http page is refused wherever https is known.
std::string knownScheme(const http::Request& req, const SiteOrigins& site, std::string_view hostHeader) {
  if (req.tls) return "https";
  if (req.viaTrustedProxy) {
    const std::string proto = req.header("X-Forwarded-Proto");
    const std::string first = lowerAscii(http::trimAscii(std::string_view(proto).substr(0, proto.find(','))));
    if (first == "https" || first == "http") return first;
    if (requestIsHTTPS(req)) return "https";
  }
  if (const std::optional<Origin> configured = parseOrigin(http::trimAscii(site.siteURL));
      configured && sameHost(*configured, hostHeader)) {
    return configured->scheme;
  }
  return "";
}

bool sameHostAndScheme(const Origin& origin, const http::Request& req, const SiteOrigins& site,
                       std::string_view hostHeader) {
  if (!sameHost(origin, hostHeader)) return false;
  const std::string scheme = knownScheme(req, site, hostHeader);
  return scheme.empty() || scheme == origin.scheme;
}

bool namesThisSite(std::string_view url, const http::Request& req, const SiteOrigins& site) {
  const std::optional<Origin> origin = parseOrigin(http::trimAscii(url));
  if (!origin) return false;
  if (sameHostAndScheme(*origin, req, site, req.host)) return true;
  // A proxy may pass its own address as Host; the configured public address still names the site.
  if (const std::optional<Origin> configured = parseOrigin(http::trimAscii(site.siteURL));
      configured && sameOrigin(*origin, *configured)) {
    return true;
  }
  if (!req.viaTrustedProxy) return false;
  const std::string forwarded = req.header("X-Forwarded-Host");
  return !forwarded.empty() &&
         sameHostAndScheme(*origin, req, site,
                           http::trimAscii(std::string_view(forwarded).substr(0, forwarded.find(','))));
}

bool fromAnotherSite(const http::Request& req, const SiteOrigins& site) {
  if (req.headers.has("Origin")) return !namesThisSite(req.header("Origin"), req, site);
  if (req.headers.has("Sec-Fetch-Site")) {
    const std::string fetchSite = req.header("Sec-Fetch-Site");
    const std::string site = lowerAscii(http::trimAscii(fetchSite));
    return site != "same-origin" && site != "none";
  }
  const std::string referer = req.header("Referer");
  return !referer.empty() && !namesThisSite(referer, req, site);
}

// A body another site's page could send without a preflight yet that a handler would read as JSON.
bool undeclaredJSON(const http::Request& req) {
  const std::string_view body = http::trimAscii(req.body);
  if (body.empty()) return false;
  const http::MediaType type = http::parseMediaType(req.header("Content-Type"));
  if (type.type.empty() || type.type == "text/plain") return true;
  const bool json = type.type == "application/json" || type.type.ends_with("+json");
  return !json && (body.front() == '{' || body.front() == '[');
}

void refuse(http::Request& req, http::Response& res, int status, std::string_view message) {
  if (req.path.starts_with("/api/") || req.header("Accept").find("json") != std::string::npos) {
    jsonMsg(res, status, false, message);
  } else {
    res.error(status, message);
  }
}

}  // namespace

http::Handler refuseCrossSiteRequests(http::Handler next, std::function<SiteOrigins()> origins) {
  return [next = std::move(next), origins = std::move(origins)](http::Request& req, http::Response& res) {
    // structure-allow(method-test): the cross-site check, before any route, concerns requests that change data
    if (!http::changesState(req.method)) return next(req, res);
    if (fromAnotherSite(req, origins ? origins() : SiteOrigins{})) {
      return refuse(req, res, 403, "Cross-site request refused");
    }
    if (undeclaredJSON(req)) return refuse(req, res, 415, "Send the request body as application/json");
    next(req, res);
  };
}

}  // namespace vt::core
