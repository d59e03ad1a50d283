#pragma once
// The authorization-code flow with the identity provider: start, provider redirect, callback.
// A flow lives in three short-lived cookies; its state is good for one callback.
#include <string_view>

#include "core/config/config.h"
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::accounts {

inline constexpr std::string_view kOAuthStateCookie = "oauth_csrf";
inline constexpr std::string_view kOAuthIntentCookie = "oauth_intent";
inline constexpr std::string_view kOAuthNextCookie = "oauth_next";
inline constexpr int64_t kOAuthFlowSeconds = 600;

// Sets the flow cookies and redirects to the provider of config; intent "login" or "link".
void startOAuthAuthorization(const http::Request& req, http::Response& res, const core::Config& config,
                             std::string_view intent);

// GET /oauth/start and GET /oauth/callback.
void HandleOAuthStart(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleOAuthCallback(http::Request& req, http::Response& res, const core::RouteContext& ctx);

}  // namespace vt::accounts
