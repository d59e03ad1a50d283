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

// OAuthHybrid and OAuthStartURL.
void appendOAuthHybridData(Map& data, std::string_view startURL);

// The values with which the page's script asks the provider whether the visitor is already
// signed in there: only when OAuth2 is ready, nobody is signed in here and the embed URL parses.
void appendOAuthSessionProbe(Map& data, const std::optional<SessionUser>& user, const Config& config,
                             std::string_view startURL);

}  // namespace vt::accounts
