/*
 * Works out which plain http origins the object store adds to the page policy. It reads only the
 * cached settings, so no database query is made, and either origin can stay empty without
 * affecting the other.
 */
#include "services/storage/r2_policy_origins.h"

#include <boost/url/parse.hpp>

#include "platform/base/ascii.h"
#include "platform/s3/s3_endpoint.h"
#include "services/storage/r2_settings.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::s3;

namespace {

std::string unlessHTTPS(std::string origin) { return origin.starts_with("https://") ? "" : origin; }

// Keeps scheme, host and port in lower case and drops the path; a base that is not absolute http
// or https gives an empty string.
std::string publicBaseOrigin(std::string_view base) {
  auto parsed = boost::urls::parse_absolute_uri(base);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return "";
  std::string scheme = lowerAscii(parsed->scheme());
  if (scheme != "http" && scheme != "https") return "";
  return scheme + "://" + lowerAscii(parsed->encoded_host_and_port());
}

}  // namespace

StorePolicyOrigins storePolicyOrigins() {
  std::optional<R2Config> settings = cachedR2Config();
  if (!settings) return {};
  StorePolicyOrigins out;
  if (auto endpoint = S3Endpoint::parse(settings->endpoint))
    out.upload = unlessHTTPS(endpoint->origin(settings->bucket));
  out.media = unlessHTTPS(publicBaseOrigin(settings->publicURL));
  return out;
}

}  // namespace vt::services
