/*
 * Writes and deletes the login cookies. One lambda gives all three the same path, lifetime, Secure
 * flag and SameSite mode, so they differ only in name, value and whether page scripts may read
 * them.
 */
#include "core/session/auth_cookies.h"

#include <string>

#include "core/session/absolute_url.h"

namespace vt::core {

bool cookieSecure(const http::Request& req) { return requestIsHTTPS(req); }

void setAuthCookies(const http::Request& req, http::Response& res, int64_t userID, std::string_view username,
                    std::string_view token, int64_t maxAge) {
  const bool secure = cookieSecure(req);
  auto cookie = [&](std::string_view name, std::string value, bool httpOnly) {
    http::Cookie c;
    c.name = std::string(name);
    c.value = std::move(value);
    c.path = "/";
    c.maxAge = maxAge;
    c.httpOnly = httpOnly;
    c.secure = secure;
    c.sameSite = http::SameSite::Lax;
    res.setCookie(c);
  };
  cookie(kTokenCookie, std::string(token), true);
  cookie(kUserIDCookie, std::to_string(userID), true);
  cookie(kUsernameCookie, std::string(username), false);
}

void clearAuthCookies(http::Response& res) {
  for (std::string_view name : {kTokenCookie, kUserIDCookie, kUsernameCookie}) {
    http::Cookie c;
    c.name = std::string(name);
    // Must equal the path used when setting them: a browser tells cookies apart by name, domain
    // and path, and would keep the old one otherwise.
    c.path = "/";
    c.maxAge = 0;
    c.sameSite = http::SameSite::Lax;
    res.setCookie(c);
  }
}

}  // namespace vt::core
