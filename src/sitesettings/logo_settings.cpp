/*
 * Turns the logo form into settings for two surfaces, the site and the user panel, and saves them.
 * Parsing reads the style fields through one shared reader, then applies each surface's own rule
 * to the value, which is a managed URL or a text. Storing and dropping old files both build the
 * new app section with withLogos, so files are judged against the same values that were stored.
 * dropReplacedLogos belongs after a successful store: run earlier, it could delete an image the
 * saved settings still name.
 */
#include "sitesettings/logo_settings.h"

#include <algorithm>
#include <string>

#include "core/config/site_texts.h"
#include "core/i18n/translate.h"
#include "core/settings/page_settings.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "sitesettings/logo_files.h"

namespace vt::sitesettings {

using namespace vt::core;

namespace {

// Counted in runes, not bytes, so a text in a multi-byte script may be as long as a Latin one.
constexpr std::size_t kLogoTextMaxRunes = 64;
constexpr int64_t kDefaultIconSize = 28;
constexpr int64_t kDefaultFontSize = 16;

std::string field(const http::Request& req, const std::string& name) { return utf8::trimmedCopy(req.form().get(name)); }

int64_t clampSize(std::string_view text, int64_t fallback, int64_t low, int64_t high) {
  const int64_t size = ParseLogoSizeInt(text, fallback);
  // Zero and below mean the fallback, not the low bound. For the icon size (28, 16, 48), a parsed
  // 0 gives 28, 5 gives 16 and 90 gives 48.
  if (size <= 0) return fallback;
  return std::clamp(size, low, high);
}

// The fields other than the value, which have the same rules on both surfaces.
LogoFields readStyle(const http::Request& req, const std::string& prefix) {
  LogoFields f;
  // Any other value, a missing field included, becomes "text", so later code has two cases to
  // handle.
  f.type = field(req, prefix + "_type") == "image" ? "image" : "text";
  f.icon = NormalizeLogoIcon(field(req, prefix + "_icon"));
  f.iconColor = NormalizeLogoIconColor(field(req, prefix + "_icon_color"));
  f.iconShape = NormalizeLogoIconShape(field(req, prefix + "_icon_shape"));
  f.iconSize = clampSize(field(req, prefix + "_icon_size"), kDefaultIconSize, 16, 48);
  f.fontSize = clampSize(field(req, prefix + "_font_size"), kDefaultFontSize, 12, 36);
  f.textColor = NormalizeLogoTextColor(field(req, prefix + "_text_color"));
  return f;
}

std::string cutText(std::string_view text) { return std::string(utf8::truncateRunes(text, kLogoTextMaxRunes)); }

// Where one surface's fields live in the app section.
struct SurfaceFields {
  // Pointers to members let storeSurface write either surface with the same code. The two tables
  // below fill these by position, and most share one type, so a swapped pair would compile and
  // store values in the wrong fields.
  std::string AppConfig::*type;
  std::string AppConfig::*value;
  std::string AppConfig::*icon;
  std::string AppConfig::*iconColor;
  std::string AppConfig::*iconShape;
  int64_t AppConfig::*iconSize;
  int64_t AppConfig::*fontSize;
  std::string AppConfig::*textColor;
};

constexpr SurfaceFields kSiteLogoFields{&AppConfig::logoType,      &AppConfig::logo,          &AppConfig::logoIcon,
                                        &AppConfig::logoIconColor, &AppConfig::logoIconShape, &AppConfig::logoIconSize,
                                        &AppConfig::logoFontSize,  &AppConfig::logoTextColor};
constexpr SurfaceFields kUserLogoFields{&AppConfig::userLogoType,      &AppConfig::userLogo,
                                        &AppConfig::userLogoIcon,      &AppConfig::userLogoIconColor,
                                        &AppConfig::userLogoIconShape, &AppConfig::userLogoIconSize,
                                        &AppConfig::userLogoFontSize,  &AppConfig::userLogoTextColor};

void storeSurface(AppConfig& app, const SurfaceFields& to, const LogoFields& f) {
  app.*to.type = f.type;
  // image carries the value for both types: the URL of an image logo or the words of a text logo.
  app.*to.value = f.image;
  app.*to.icon = f.icon;
  app.*to.iconColor = f.iconColor;
  app.*to.iconShape = f.iconShape;
  app.*to.iconSize = f.iconSize;
  app.*to.fontSize = f.fontSize;
  app.*to.textColor = f.textColor;
}

}  // namespace

Result<LogoSettingsInput> parseLogoFieldsFromRequest(const http::Request& req) {
  // The prefix picks the form names: "logo" reads logo_type and logo_icon, "user_logo" reads
  // user_logo_type and user_logo_icon.
  LogoSettingsInput in{readStyle(req, "logo"), readStyle(req, "user_logo")};

  const std::string site = field(req, "logo");
  if (in.site.type == "image") {
    in.site.image = NormalizeLogoImageURL(site);
    // The site logo must also carry the site_logo. prefix, so a file uploaded for the user panel
    // is refused here.
    if (in.site.image.empty() || !IsSiteLogoURL(in.site.image) ||
        lowerAscii(in.site.image).find(kSiteLogoPrefix) == std::string::npos)
      return failInvalid(T("admin.logo.err_image_required"));
  } else {
    // A site logo text is never left blank: an empty field takes the default display name, which
    // is not cut to the rune limit.
    in.site.image = site.empty() ? DefaultSiteDisplayName() : cutText(site);
  }

  const std::string user = field(req, "user_logo");
  if (in.user.type == "image") {
    in.user.image = NormalizeLogoImageURL(user);
    // There is no prefix test for the user panel, so it may name a site_logo. file as well as one
    // of its own.
    if (in.user.image.empty() || !IsSiteLogoURL(in.user.image))
      return failInvalid(T("admin.logo.err_user_image_required"));
  } else {
    // Unlike the site's, this text may stay empty.
    in.user.image = cutText(user);
  }
  return in;
}

namespace {

AppConfig withLogos(const AppConfig& current, const LogoSettingsInput& in) {
  // Works on a copy, so current keeps the old logo values that dropReplacedLogos compares with,
  // and the fields that are not logos carry over unchanged.
  AppConfig app = current;
  storeSurface(app, kSiteLogoFields, in.site);
  storeSurface(app, kUserLogoFields, in.user);
  return app;
}

}  // namespace

Status storeLogoFields(db::SqlRunner& db, const AppConfig& current, const LogoSettingsInput& in) {
  return savePageSettings(db, withLogos(current, in), PageSettings::Logos);
}

void dropReplacedLogos(const AppConfig& current, const LogoSettingsInput& in) {
  const AppConfig app = withLogos(current, in);
  // These are the new values of both surfaces, so sweeping one cannot remove a file the other now
  // shows. The old values come from current below.
  const LogosInUse saved{app.logo, app.userLogo};
  cleanupUnusedCachedLogos(saved, std::string(utf8::trimSpace(current.logo)), in.site.image, in.site.type == "image");
  cleanupUnusedCachedUserLogos(saved, std::string(utf8::trimSpace(current.userLogo)), in.user.image,
                               in.user.type == "image");
}

}  // namespace vt::sitesettings
