/*
 * Answers questions about a loaded configuration that take more than reading one field: defaults
 * for blank text, whether an optional section is complete enough to use, and how paired enable and
 * disable switches combine. Nothing is cached, so each answer follows the current field values;
 * only EnsureIPGeoDefaults changes the record.
 */
#include "core/config/config.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "platform/base/utf8.h"

namespace vt::core {

namespace {

bool blank(std::string_view s) { return utf8::trimSpace(s).empty(); }

std::string trimmedOr(std::string_view s, std::string_view fallback) {
  std::string_view t = utf8::trimSpace(s);
  return std::string(t.empty() ? fallback : t);
}

// Without an enabled oauth2 section local access stays on, as there is no other way in. Otherwise
// an enable switch set to true wins, then the disable switch decides, and with neither given the
// result is true: local access is off.
bool disableLocalEffective(const std::optional<OAuth2Config>& oauth2, std::optional<bool> OAuth2Config::*enable,
                           std::optional<bool> OAuth2Config::*disable) {
  if (!oauth2 || !oauth2->enabled) return false;
  if ((*oauth2).*enable == true) return false;
  return ((*oauth2).*disable).value_or(true);
}

}  // namespace

std::string OAuth2Config::ProviderOrDefault() const { return trimmedOr(provider, "wendral"); }

std::string OAuth2Config::ScopesOrDefault() const { return trimmedOr(scopes, "openid profile email"); }

const OAuth2Config* Config::OAuth2Ready() const {
  if (!oauth2 || !oauth2->enabled) return nullptr;
  for (const std::string* field : {&oauth2->clientID, &oauth2->clientSecret, &oauth2->authorizeURL, &oauth2->tokenURL,
                                   &oauth2->redirectURI, &oauth2->userinfoURL})
    if (blank(*field)) return nullptr;
  // Points into this Config, so it is valid only while the Config lives and its oauth2 section is
  // not replaced.
  return &*oauth2;
}

bool Config::R2Configured() const {
  return r2 && !r2->accessKeyID.empty() && !r2->secretAccessKey.empty() && !r2->bucket.empty() && !r2->endpoint.empty();
}

bool DisableLocalLoginEffective(const std::optional<OAuth2Config>& oauth2) {
  return disableLocalEffective(oauth2, &OAuth2Config::enableLocalLogin, &OAuth2Config::disableLocalLogin);
}

bool DisableLocalRegisterEffective(const std::optional<OAuth2Config>& oauth2) {
  return disableLocalEffective(oauth2, &OAuth2Config::enableLocalRegister, &OAuth2Config::disableLocalRegister);
}

std::string SessionEmbedURLOrDerived(const std::optional<OAuth2Config>& oauth2) {
  if (!oauth2) return "";
  std::string_view own = utf8::trimSpace(oauth2->sessionEmbedURL);
  if (!own.empty()) return std::string(own);
  // The fallback keeps the scheme, host and port of the authorize URL and swaps the path. A
  // relative or malformed URL gives empty text. Whether oauth2 is enabled plays no part here.
  auto parsed = boost::urls::parse_uri(utf8::trimSpace(oauth2->authorizeURL));
  if (!parsed || !parsed->has_scheme() || parsed->encoded_host().empty()) return "";
  boost::urls::url url(*parsed);
  url.set_encoded_path("/oauth/embed/session");
  url.remove_query();
  url.remove_fragment();
  return std::string(url.buffer());
}

bool EnsureIPGeoDefaults(Config* config) {
  if (!config) return false;
  bool filled = false;
  // Pairs of pointers let the loop write into the record itself. A second call finds nothing blank
  // and returns false.
  for (auto [path, fallback] : {std::pair{&config->ipgeo.v4XdbPath, kDefaultIPGeoV4Path},
                                std::pair{&config->ipgeo.v6XdbPath, kDefaultIPGeoV6Path}}) {
    if (blank(*path)) {
      *path = fallback;
      filled = true;
    }
  }
  return filled;
}

}  // namespace vt::core
