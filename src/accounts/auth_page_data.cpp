#include "accounts/auth_page_data.h"

#include <boost/url/parse.hpp>

#include "platform/base/utf8.h"
#include "platform/http/escape.h"

namespace vt::accounts {

std::string_view oauthLoginErrKey(const http::Request& req) {
  const std::string code = utf8::trimmedCopy(req.query().get("err"));
  if (code == "oauth_state") return "error_oauth_state";
  if (code == "oauth_denied") return "error_oauth_denied";
  if (code == "oauth_failed") return "error_oauth_failed";
  return {};
}

std::string oauthStartURL(std::string_view returnPath) {
  if (returnPath.empty()) return "/oauth/start";
  return "/oauth/start?redirect=" + http::queryEscape(returnPath);
}

void appendOAuthHybridData(Map& data, std::string_view startURL) {
  data.insert_or_assign("OAuthHybrid", true);
  data.insert_or_assign("OAuthStartURL", std::string(startURL));
}

void appendOAuthSessionProbe(Map& data, const std::optional<SessionUser>& user, const Config& config,
                             std::string_view startURL) {
  if (!config.OAuth2Ready() || user) return;
  const std::string embed(utf8::trimmedCopy(SessionEmbedURLOrDerived(config.oauth2)));
  auto parsed = boost::urls::parse_uri(embed);
  if (embed.empty() || !parsed || !parsed->has_scheme() || parsed->encoded_host().empty()) return;
  data.insert_or_assign("OAuthSessionProbe", true);
  data.insert_or_assign("OAuthProbeEmbedBase", embed);
  data.insert_or_assign("OAuthProbeIdpOrigin",
                        std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_host_and_port()));
  data.insert_or_assign("OAuthProbeOAuthStartURL", std::string(startURL));
}

}  // namespace vt::accounts
