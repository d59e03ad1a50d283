/*
 * Turns an endpoint URL into the host, path and origin used for a given bucket and key. Parsing
 * validates and normalises the parts once; the other methods only combine them. Each of them asks
 * the same path-style test, so the bucket appears either in the host or in the path, and the
 * signed host and path agree with the URL.
 */
#include "platform/s3/s3_endpoint.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "platform/base/ascii.h"
#include "platform/s3/sigv4.h"

namespace vt::s3 {

namespace {

// Dots and upper case fail here, which sends such buckets path-style. A dotted name would add
// several host labels, and a wildcard TLS certificate covers only one.
bool dnsLabel(std::string_view bucket) {
  if (bucket.size() < 3 || bucket.size() > 63 || bucket.front() == '-' || bucket.back() == '-') return false;
  return std::all_of(bucket.begin(), bucket.end(),
                     [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

}  // namespace

Result<S3Endpoint> S3Endpoint::parse(std::string_view text) {
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed) return fail("s3 endpoint: " + parsed.error().message());
  boost::urls::url_view url = *parsed;
  S3Endpoint ep;
  ep.scheme_ = lowerAscii(url.scheme());
  if (ep.scheme_ != "http" && ep.scheme_ != "https") return fail("s3 endpoint: scheme must be http or https");
  if (url.has_userinfo() || url.has_query() || url.has_fragment())
    return fail("s3 endpoint: only scheme, host, port and path are allowed");
  ep.host_ = lowerAscii(url.encoded_host());  // IPv6 keeps its brackets
  if (ep.host_.empty()) return fail("s3 endpoint: missing host");
  ep.ipOrLocalhost_ = url.host_type() != boost::urls::host_type::name || ep.host_ == "localhost";
  if (url.has_port()) {
    std::string port(url.port());
    // The length and digit checks run before std::stoi, which therefore cannot throw.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), isAsciiDigit) ||
        std::stoi(port) > 65535)
      return fail("s3 endpoint: bad port");
    // Clients leave a default port out of the Host header, so "https" with 443 is stored as no
    // port to keep the signed host equal.
    bool isDefault = (ep.scheme_ == "http" && port == "80") || (ep.scheme_ == "https" && port == "443");
    if (!isDefault) ep.port_ = port;
  }
  // Trailing slashes go because objectPath adds its own: "/store/" becomes "/store" and "/"
  // becomes "".
  ep.basePath_ = std::string(url.encoded_path());
  while (ep.basePath_.ends_with('/')) ep.basePath_.pop_back();
  return ep;
}

bool S3Endpoint::pathStyle(std::string_view bucket) const { return ipOrLocalhost_ || !dnsLabel(bucket); }

std::string S3Endpoint::hostHeader(std::string_view bucket) const {
  std::string host = pathStyle(bucket) ? host_ : std::string(bucket) + "." + host_;
  if (!port_.empty()) host += ":" + port_;
  return host;
}

std::string S3Endpoint::objectPath(std::string_view bucket, std::string_view key) const {
  std::string path = basePath_;
  if (pathStyle(bucket)) {
    path += "/" + sigv4::uriEncode(bucket, false);
    // Path-style with an empty key stops at "/bucket"; virtual-hosted falls through and yields the
    // base path plus "/".
    if (key.empty()) return path;
  }
  return path + "/" + sigv4::uriEncode(key, true);
}

std::string S3Endpoint::objectURL(std::string_view bucket, std::string_view key) const {
  return origin(bucket) + objectPath(bucket, key);
}

std::string S3Endpoint::origin(std::string_view bucket) const { return scheme_ + "://" + hostHeader(bucket); }

}  // namespace vt::s3
