/*
 * Settles which locale a request is handled in and keeps that choice for the requests that follow.
 * The middleware resolves a locale, then either answers a read that carries a loaded vt_locale
 * with a redirect to the same URL without it, or binds the locale and runs the next handler. Codes
 * from the query or a cookie count only once they normalise to a loaded pack, so an unknown one
 * falls through to the next source.
 */
#include "core/session/request_locale.h"

#include <utility>

#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/site_language.h"
#include "core/i18n/translate.h"
#include "core/session/absolute_url.h"
#include "platform/base/percent_encode.h"

namespace vt::core {

namespace {

constexpr int64_t kLocaleCookieMaxAge = 365 * 24 * 3600;

bool isAdminPath(std::string_view path) { return path.starts_with("/admin"); }

// The documents for search engines are the same for every visitor and kept by shared caches for
// an hour: a cookie on them would go to whoever such a cache serves next.
bool isSharedDocument(std::string_view path) { return path == "/robots.txt" || path == "/sitemap.xml"; }

// A plain prefix test picks the name, so back office and public pages remember separate choices.
std::string_view localeCookieFor(const http::Request& req) {
  return isAdminPath(req.path) ? kAdminLocaleCookie : kLocaleCookie;
}

// The normalised code when its pack is loaded, else empty.
std::string loadedCode(std::string_view code) {
  std::string c = NormalizeLocale(code);
  return !c.empty() && LocaleAvailable(c) ? c : std::string();
}

// A '?', '#' or '%' is not in this set, so one inside the path is escaped and cannot start a
// query, a fragment or an escape sequence in the redirect target.
bool keepsUnescapedInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string escapePath(std::string_view path) {
  std::string out;
  appendPercentEncoded(out, path, keepsUnescapedInPath);
  return out;
}

// ResolveLocale's rule, with the named cookie as the visitor's choice.
std::string resolveWithCookie(const http::Request* request, std::string_view cookieName) {
  if (std::string sole = soleLoadedLocale(); !sole.empty()) return sole;
  std::string siteDefault = GetSiteLanguageDefault();
  if (!request) return siteDefault;
  // The query value counts even while switching is off; that setting governs only the cookie.
  if (std::string asked = loadedCode(request->query().get(kLocaleQueryParam)); !asked.empty()) return asked;
  if (LanguageSwitchAllowed()) {
    if (auto cookie = request->cookie(cookieName)) {
      if (std::string chosen = loadedCode(*cookie); !chosen.empty()) return chosen;
    }
  }
  return siteDefault;
}

}  // namespace

std::string ResolveLocale(const http::Request* request) {
  return resolveWithCookie(request, request ? localeCookieFor(*request) : kLocaleCookie);
}

std::string ResolveVisitorLocale(const http::Request& request) { return resolveWithCookie(&request, kLocaleCookie); }

void writeLocaleCookie(http::Response& res, std::string_view name, std::string value, bool secure) {
  http::Cookie cookie;
  cookie.name = std::string(name);
  cookie.value = std::move(value);
  cookie.path = "/";
  cookie.maxAge = kLocaleCookieMaxAge;
  cookie.httpOnly = false;  // the page scripts read it
  cookie.secure = secure;
  cookie.sameSite = http::SameSite::Lax;
  res.setCookie(cookie);
}

void SetLocaleCookieForRequest(const http::Request& req, http::Response& res, std::string_view code, bool secure) {
  std::string value = NormalizeLocale(code);
  if (value.empty()) value = GetSiteLanguageDefault();
  writeLocaleCookie(res, localeCookieFor(req), std::move(value), secure);
}

std::string stripLocaleQueryURL(const http::Request& req) {
  if (!req.query().has(kLocaleQueryParam)) return {};
  // Works on a copy, so the request keeps its full query. For example, path "/a b" with
  // vt_locale=de and p=2 gives "/a%20b?p=2".
  http::Values rest = req.query();
  rest.remove(kLocaleQueryParam);
  std::string url = escapePath(req.path);
  if (!rest.items().empty()) url += "?" + rest.encode();
  // A browser reads a target starting with "//" as another host, so such a path goes to the home
  // page instead, without its query.
  if (url.starts_with("//")) return "/";
  if (!url.starts_with("/")) url.insert(0, "/");
  return url;
}

http::Handler LocaleMiddleware(http::Handler next) {
  return [next = std::move(next)](http::Request& req, http::Response& res) {
    const bool secure = requestIsHTTPS(req);
    std::string locale = ResolveLocale(&req);
    const bool allowed = LanguageSwitchAllowed() && !isSharedDocument(req.path);
    std::string asked = loadedCode(req.query().get(kLocaleQueryParam));
    if (!asked.empty()) {
      if (allowed) SetLocaleCookieForRequest(req, res, asked, secure);
      // structure-allow(method-test): the locale layer, before any route, redirects only a read
      if (req.method == "GET" || req.method == "HEAD") {
        if (std::string target = stripLocaleQueryURL(req); !target.empty()) {
          res.redirect(req, target, 302);
          // A stored redirect would be replayed without reaching the server, and the cookie would
          // then not be written.
          res.setHeader("Cache-Control", "no-store");
          return;
        }
      }
      // Other methods are served directly in the asked locale, since browsers commonly turn a
      // redirected POST into a GET and drop its body.
      locale = std::move(asked);
    } else if (allowed) {
      // Rewriting the cookie on each such request renews its year, and replaces a code whose pack
      // is no longer loaded.
      SetLocaleCookieForRequest(req, res, locale, secure);
    }
    // The binding must outlive next, which reads the locale from the worker thread.
    LocaleBinding binding(std::move(locale));
    next(req, res);
  };
}

}  // namespace vt::core
