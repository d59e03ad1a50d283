#pragma once
// The three cookies that carry a login to the browser.
#include <cstdint>
#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::core {

inline constexpr std::string_view kTokenCookie = "vt_token";
inline constexpr std::string_view kUserIDCookie = "vt_uid";
inline constexpr std::string_view kUsernameCookie = "vt_uname";

inline constexpr int64_t kSessionLifetime = 86400;       // one day
inline constexpr int64_t kRememberedLifetime = 2592000;  // 30 days: "remember me" and OAuth2 logins

// True when the request came over TLS or, through a trusted proxy, its X-Forwarded-Proto, trimmed,
// is "https" in any case.
bool cookieSecure(const http::Request& req);

// vt_token and vt_uid are HttpOnly; vt_uname is not, page scripts read it.
void setAuthCookies(const http::Request& req, http::Response& res, int64_t userID, std::string_view username,
                    std::string_view token, int64_t maxAge);

// Deletes vt_token, vt_uid and vt_uname, in that order.
void clearAuthCookies(http::Response& res);

}  // namespace vt::core
