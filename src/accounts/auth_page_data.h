#pragma once
// Page values shared by the sign-in and registration pages.
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/session/session_user.h"
#include "platform/base/value.h"
#include "platform/http/request.h"

namespace vt::accounts {

// The message key of a provider error code in err ("oauth_state", "oauth_denied",
// "oauth_failed"); empty for anything else.
std::string_view oauthLoginErrKey(const http::Request& req);

// "/oauth/start", with the query-escaped return path when there is one.
std::string oauthStartURL(std::string_view returnPath);

// The values with which the page's script asks the provider whether the visitor is already
// signed in there.
struct OAuthSessionProbeView {
  std::string embedBase;
  std::string idpOrigin;  // scheme and host of embedBase
  std::string startURL;
};
// Only when OAuth2 is ready, nobody is signed in here and the embed URL parses.
std::optional<OAuthSessionProbeView> oauthSessionProbe(const std::optional<core::SessionUser>& user,
                                                       const core::Config& config, std::string_view startURL);

// What the sign-in and registration pages share.
struct AuthPageView {
  std::string error;     // translated; empty for none
  bool ssoOnly = false;  // the provider is the only way in: no form, only the error
  std::string errorField;
  Map typed;                                  // what the visitor typed before a refusal, by field name
  std::optional<std::string> hybridStartURL;  // the provider offered beside the form
  std::optional<OAuthSessionProbeView> sessionProbe;
};

// Err when there is an error; for an ssoOnly page the flag named ssoOnlyKey and nothing else,
// otherwise ErrField, Typed, OAuthHybrid and OAuthStartURL when the provider is offered, and
// the probe's fields when there is a probe.
Map authPageData(const AuthPageView& view, std::string_view ssoOnlyKey);

}  // namespace vt::accounts
