/*
 * Handles a visitor's change of language. The request passes the site's permission, the body's
 * form and the locale's availability in turn, and only then is a cookie written, so a refused
 * request changes nothing.
 */
#include "core/session/locale_switch.h"

#include <boost/json.hpp>
#include <optional>

#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/site_language.h"
#include "core/i18n/translate.h"
#include "core/session/auth_cookies.h"
#include "core/session/request_locale.h"
#include "core/web/json_reply.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

struct SwitchBody {
  std::string locale;
  std::string surface;
};

// Reads one optional text member; a member of another type makes the body invalid.
bool readText(const boost::json::object& obj, std::string_view name, std::string& out) {
  const boost::json::value* v = obj.if_contains(name);
  // Missing and null both leave out empty and count as valid; the caller decides what an empty
  // member means.
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = std::string(v->get_string());
  return true;
}

std::optional<SwitchBody> parseSwitchBody(std::string_view body) {
  boost::system::error_code ec;
  // With an error code passed in, malformed text is reported through ec instead of thrown.
  boost::json::value doc = boost::json::parse(utf8::skipByteOrderMark(body), ec);
  if (ec || !doc.is_object()) return std::nullopt;
  SwitchBody parsed;
  if (!readText(doc.get_object(), "locale", parsed.locale) || !readText(doc.get_object(), "surface", parsed.surface)) {
    return std::nullopt;
  }
  return parsed;
}

}  // namespace

void HandleAPILocaleSwitch(http::Request& req, http::Response& res) {
  if (!LanguageSwitchAllowed()) return jsonMsg(res, 403, false, T("locale_switch_disabled"));

  const std::optional<SwitchBody> body = parseSwitchBody(req.body);
  // A body that failed to parse gives an empty code and so ends in the same 400; past that test
  // body is known to hold a value.
  const std::string code = body ? NormalizeLocale(body->locale) : std::string();
  if (code.empty() || !LocaleAvailable(code)) return jsonMsg(res, 400, false, T("error_invalid_request"));

  std::string surface = lowerAsciiTrimmed(body->surface);
  // Without a surface the page that sent the request decides. Any named surface other than "admin"
  // selects the public cookie.
  if (surface.empty()) surface = req.header("Referer").find("/admin") != std::string::npos ? "admin" : "public";
  writeLocaleCookie(res, surface == "admin" ? kAdminLocaleCookie : kLocaleCookie, code, cookieSecure(req));

  // The rest of this request is served in the new locale.
  LocaleBinding binding(code);
  jsonPayload(res, true, Map{{"locale", code}, {"message", T("locale_switched_ok")}});
}

}  // namespace vt::core
