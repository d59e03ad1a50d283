/*
 * Turns OAuth2 settings and the visitor's state into template values for the sign-in and
 * registration pages. The start URL and the session probe are worked out separately, carried in an
 * AuthPageView, and flattened by authPageData into the keys the templates read.
 */
#include "accounts/auth_page_data.h"

#include <boost/url/parse.hpp>

#include "platform/base/utf8.h"
#include "platform/http/escape.h"

namespace vt::accounts {

using namespace vt::core;

std::string_view oauthLoginErrKey(const http::Request& req) {
  const std::string code = utf8::trimmedCopy(req.query().get("err"));
  if (code == "oauth_state") return "error_oauth_state";
  if (code == "oauth_denied") return "error_oauth_denied";
  if (code == "oauth_failed") return "error_oauth_failed";
  return {};
}

std::string oauthStartURL(std::string_view returnPath) {
  if (returnPath.empty()) return "/oauth/start";
  // Escaping keeps an & or # in the return path from ending the redirect parameter.
  return "/oauth/start?redirect=" + http::queryEscape(returnPath);
}

std::optional<OAuthSessionProbeView> oauthSessionProbe(const std::optional<SessionUser>& user, const Config& config,
                                                       std::string_view startURL) {
  if (!config.OAuth2Ready() || user) return std::nullopt;
  // Kept in a named string because the parsed result only points into its characters.
  const std::string embed(utf8::trimmedCopy(SessionEmbedURLOrDerived(config.oauth2)));
  auto parsed = boost::urls::parse_uri(embed);
  if (embed.empty() || !parsed || !parsed->has_scheme() || parsed->encoded_host().empty()) return std::nullopt;
  // The origin keeps a port if there is one and drops user info, path and query.
  return OAuthSessionProbeView{
      .embedBase = embed,
      .idpOrigin = std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_host_and_port()),
      .startURL = std::string(startURL)};
}

Map authPageData(const AuthPageView& view, std::string_view ssoOnlyKey) {
  Map data;
  if (!view.error.empty()) data.insert_or_assign("Err", view.error);
  if (view.ssoOnly) {
    data.insert_or_assign(std::string(ssoOnlyKey), true);
    // An SSO-only page ends here, so a hybrid URL or probe set in the view is ignored.
    return data;
  }
  data.insert_or_assign("ErrField", view.errorField);
  data.insert_or_assign("Typed", view.typed);
  if (view.hybridStartURL) {
    data.insert_or_assign("OAuthHybrid", true);
    data.insert_or_assign("OAuthStartURL", *view.hybridStartURL);
  }
  // Without a probe its four keys are absent rather than empty.
  if (view.sessionProbe) {
    data.insert_or_assign("OAuthSessionProbe", true);
    data.insert_or_assign("OAuthProbeEmbedBase", view.sessionProbe->embedBase);
    data.insert_or_assign("OAuthProbeIdpOrigin", view.sessionProbe->idpOrigin);
    data.insert_or_assign("OAuthProbeOAuthStartURL", view.sessionProbe->startURL);
  }
  return data;
}

}  // namespace vt::accounts
