#pragma once
// The locale layer: which locale a request is served in, the visitor's locale cookie, and the
// redirect that drops the one-off vt_locale query parameter.
#include <string>
#include <string_view>

#include "platform/http/handler.h"

namespace vt::core {

inline constexpr std::string_view kLocaleQueryParam = "vt_locale";
inline constexpr std::string_view kLocaleCookie = "vt_locale";
inline constexpr std::string_view kAdminLocaleCookie = "vt_admin_locale";

// The locale the request is to be served in: the sole loaded pack; else a loaded vt_locale query
// value; else (switching allowed) the surface's cookie; else the site default. A null request
// gives the sole loaded pack or the site default.
std::string ResolveLocale(const http::Request* request);
// The locale of the visitor's public pages (vt_locale), whatever the path: a page that refuses a
// member the back office speaks the language of the rest of their visit.
std::string ResolveVisitorLocale(const http::Request& request);

// vt_admin_locale for paths beginning with "/admin", else vt_locale; the value is the normalised
// code or the site default when that is empty. Secure when the visitor came over https.
void SetLocaleCookieForRequest(const http::Request& req, http::Response& res, std::string_view code, bool secure);
// Writes the named locale cookie with the attributes both locale cookies share.
void writeLocaleCookie(http::Response& res, std::string_view name, std::string value, bool secure);

// The request's own path and query without vt_locale, or empty when the query has none.
std::string stripLocaleQueryURL(const http::Request& req);

// Resolves and binds the request's locale for the duration of next. The cookie it sets is Secure
// over TLS or when a trusted proxy says the visitor used https.
http::Handler LocaleMiddleware(http::Handler next);

}  // namespace vt::core
