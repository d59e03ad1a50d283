#pragma once
// The two requests to the identity provider: code for token, token for the user's claims.
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "platform/base/error.h"
#include "platform/net/call_context.h"

namespace vt::accounts {

struct OAuthClaims {
  std::string Sub;
  std::string PreferredUsername;  // preferred_username, else username
  std::string Email;
  bool EmailVerified = false;  // email_verified is true or "true"
};

// Claims as text: strings unchanged, null or missing empty, other values in their default
// printed form; every one trimmed.
Result<OAuthClaims> parseUserinfoClaims(std::string_view body);

// The access token for an authorization code; the client authenticates in the form body. Each
// exchange ends within 10 seconds, or sooner at the call's own deadline.
Result<std::string> oauthExchangeCode(const net::CallContext& call, const core::OAuth2Config& oauth,
                                      std::string_view code);
Result<OAuthClaims> oauthFetchUserinfo(const net::CallContext& call, const core::OAuth2Config& oauth,
                                       std::string_view accessToken);

}  // namespace vt::accounts
