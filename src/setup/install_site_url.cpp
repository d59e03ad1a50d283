/*
 * Works out the site's public base URL during installation. NormalizeInstallSiteURL reduces a text
 * to scheme, host, port and path with one closing slash, or returns an empty string when it is no
 * http or https URL. ResolveInstallSiteURL feeds it candidates in turn, from the operator's own
 * entry to the request's host, and returns the first that passes.
 */
#include <boost/url.hpp>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "setup/install_final.h"

namespace vt::setup {

namespace {

struct Origin {
  std::string scheme;
  std::string hostAndPort;
  std::string path;
};

std::optional<Origin> parseAbsolute(std::string_view text) {
  // Requires a scheme, so a bare host name is rejected. Query, fragment and user information are
  // not carried into Origin.
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  return Origin{lowerAsciiTrimmed(parsed->scheme()), std::string(parsed->encoded_host_and_port()),
                std::string(parsed->encoded_path())};
}

}  // namespace

std::string NormalizeInstallSiteURL(std::string_view text) {
  std::string_view trimmed = utf8::trimSpace(text);
  if (trimmed.empty()) return {};
  auto url = parseAbsolute(trimmed);
  if (!url || (url->scheme != "http" && url->scheme != "https")) return {};
  std::string host(utf8::trimSpace(url->hostAndPort));
  // A leading colon means a port without a host.
  if (host.empty() || host.starts_with(':')) return {};
  // Trailing slashes go and one is put back: "/blog//" becomes "/blog/", and an empty path becomes
  // "/".
  std::string path = url->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  return url->scheme + "://" + host + path + "/";
}

std::string ResolveInstallSiteURL(const http::Request& req, std::string_view given) {
  if (std::string url = NormalizeInstallSiteURL(given); !url.empty()) return url;
  std::string origin(utf8::trimmedCopy(req.header("Origin")));
  if (!origin.empty()) {
    // Browsers may send the literal "null" as Origin; it has no scheme, so the Referer is tried
    // next.
    if (std::string url = NormalizeInstallSiteURL(origin + "/"); !url.empty()) return url;
  }
  std::string referer(utf8::trimmedCopy(req.header("Referer")));
  if (!referer.empty()) {
    auto url = parseAbsolute(referer);
    if (url && !url->scheme.empty() && !url->hostAndPort.empty()) {
      // The path is left out because it belongs to the page that sent the request, not to the
      // site's root.
      if (std::string normal = NormalizeInstallSiteURL(url->scheme + "://" + url->hostAndPort + "/"); !normal.empty()) {
        return normal;
      }
    }
  }
  bool https = req.tls || (req.viaTrustedProxy && lowerAsciiTrimmed(req.header("X-Forwarded-Proto")) == "https");
  std::string host;
  // Forwarding headers count only when the request came through a trusted proxy, since a client
  // can set them itself. Of a comma-separated list the first host is taken.
  if (req.viaTrustedProxy) {
    std::string forwarded(utf8::trimmedCopy(req.header("X-Forwarded-Host")));
    host = utf8::trimSpace(std::string_view(forwarded).substr(0, forwarded.find(',')));
  }
  if (host.empty()) host = utf8::trimSpace(req.host);
  if (host.empty()) return {};
  return NormalizeInstallSiteURL(std::string(https ? "https" : "http") + "://" + host + "/");
}

}  // namespace vt::setup
