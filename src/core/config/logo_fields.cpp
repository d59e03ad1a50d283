/*
 * Brings the logo settings into a canonical form, one small function per kind of value, each
 * turning unusable input into a default or empty text. NormalizeAppLogoFields rewrites a
 * configuration in place with them, while EffectiveUserLogo leaves it alone and returns a
 * normalised copy of the logo the user panel shows. Both ask UserLogoConfigured whether the user
 * panel has a logo of its own.
 */
#include "core/config/logo_fields.h"

#include <algorithm>
#include <charconv>

#include "core/config/site_texts.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

// ^bx[sl]?-[a-z0-9-]+$
bool isIconClass(std::string_view s) {
  if (!s.starts_with("bx")) return false;
  s.remove_prefix(2);
  if (!s.empty() && (s[0] == 's' || s[0] == 'l')) s.remove_prefix(1);
  if (!s.starts_with('-')) return false;
  s.remove_prefix(1);
  // The emptiness test is needed because all_of holds for an empty range; without it "bxs-" would
  // pass.
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// "#" and three or six hex digits, expanded to six lower-case digits; empty when it does not match.
std::string canonicalColor(std::string_view trimmed) {
  std::string c = trimmed.starts_with('#') ? std::string(trimmed) : "#" + std::string(trimmed);
  std::string_view digits = std::string_view(c).substr(1);
  if ((digits.size() != 3 && digits.size() != 6) || !std::all_of(digits.begin(), digits.end(), isAsciiHexDigit))
    return "";
  // "#AbC" becomes "#AAbbCC" here and "#aabbcc" on return. digits views into c, which works
  // because the list copies its characters before c is overwritten.
  if (digits.size() == 3) c = {'#', digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  return lowerAscii(c);
}

// Zero or less means "not set" and takes the fallback rather than the lower bound: for icons 0
// gives 28, 5 gives 16 and 100 gives 48.
int64_t clamp(int64_t size, int64_t fallback, int64_t low, int64_t high) {
  if (size <= 0) return fallback;
  return std::clamp(size, low, high);
}

}  // namespace

// Letter case counts: "Image" gives "text".
std::string NormalizeLogoType(std::string_view type) { return utf8::trimSpace(type) == "image" ? "image" : "text"; }

// Only the last word is looked at, so a whole class list can be entered: "bx bxs-Home" gives
// "bxs-home". Without a valid icon class at the end the result is empty.
std::string NormalizeLogoIcon(std::string_view entry) {
  std::string t = lowerAscii(utf8::trimSpace(entry));
  std::string_view s = t;
  std::size_t start = s.size();
  while (start > 0 && !isAsciiSpace(s[start - 1])) --start;
  std::string_view last = s.substr(start);
  return isIconClass(last) ? std::string(last) : "";
}

std::string NormalizeLogoIconColor(std::string_view color) {
  std::string_view t = utf8::trimSpace(color);
  std::string c = t.empty() ? "" : canonicalColor(t);
  return c.empty() ? std::string(kDefaultLogoIconColor) : c;
}

// Empty text stands for the automatic colour, so blank, "auto" and invalid input all give it,
// where the icon colour falls back to a fixed default.
std::string NormalizeLogoTextColor(std::string_view color) {
  std::string_view t = utf8::trimSpace(color);
  if (t.empty() || equalFoldAscii(t, "auto")) return "";
  return canonicalColor(t);
}

std::string NormalizeLogoIconShape(std::string_view shape) {
  return lowerAscii(utf8::trimSpace(shape)) == "circle" ? "circle" : "square";
}

// The whole text must be a number in the int64_t range: "+20" gives 20, while "12px", "+-5" and an
// overflowing value give the fallback. Negative numbers pass and are left to the clamp functions.
int64_t ParseLogoSizeInt(std::string_view text, int64_t fallback) {
  std::string_view t = utf8::trimSpace(text);
  bool plus = t.starts_with('+');  // from_chars takes "-" but not "+"
  if (plus) t.remove_prefix(1);
  if (t.empty() || (plus && t[0] == '-')) return fallback;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return fallback;
  return value;
}

int64_t ClampLogoIconSize(int64_t size) { return clamp(size, 28, 16, 48); }
int64_t ClampLogoFontSize(int64_t size) { return clamp(size, 16, 12, 36); }

bool isManagedLogoFilename(std::string_view name) {
  std::string lower = lowerAscii(name);
  return lower.starts_with("site_logo.") || lower.starts_with("user_logo.");
}

bool IsSiteLogoURL(std::string_view url) {
  std::string_view t = utf8::trimSpace(url);
  if (!t.starts_with("/cache/logo/")) return false;
  // 12 is the length of "/cache/logo/".
  std::string_view name = t.substr(12);
  return !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos &&
         isManagedLogoFilename(name);
}

std::string NormalizeLogoImageURL(std::string_view url) {
  std::string_view t = utf8::trimSpace(url);
  if (t.empty() || t.size() > 512 || t.find_first_of(" \t\r\n") != std::string_view::npos ||
      t.find("..") != std::string_view::npos)
    return "";
  if (t.starts_with("/cache/logo/")) {
    std::string_view name = t.substr(12);
    if (name.empty() || name.find('/') != std::string_view::npos || !isManagedLogoFilename(name)) return "";
    // A dot is sure to be found, because isManagedLogoFilename has just required a prefix ending
    // in one. Testing in another order could hand npos to substr, which throws.
    std::size_t dot = name.rfind('.');
    std::string ext = lowerAscii(name.substr(dot));
    bool image = ext == ".gif" || ext == ".jpg" || ext == ".png" || ext == ".jpeg" || ext == ".webp";
    return image ? std::string(t) : "";
  }
  // A scheme-less "//host/a.png" is given https. The lowered copy below serves only the scheme
  // test; the returned address keeps its letter case.
  std::string value = t.starts_with("//") ? "https:" + std::string(t) : std::string(t);
  std::string lower = lowerAscii(value);
  if (lower.starts_with("https://") || lower.starts_with("http://")) return value;
  return "";
}

bool UserLogoConfigured(const AppConfig& app) {
  for (const std::string* field : {&app.userLogoType, &app.userLogo, &app.userLogoIcon, &app.userLogoIconColor,
                                   &app.userLogoIconShape, &app.userLogoTextColor})
    if (!utf8::trimSpace(*field).empty()) return true;
  return app.userLogoIconSize > 0 || app.userLogoFontSize > 0;
}

// The choice is made once for the whole logo, not per field. With only userLogoIconSize set to 20,
// the other fields come from the blank user settings, so the type is "text" and the colour the
// default, whatever the site logo has.
LogoFields EffectiveUserLogo(const AppConfig& app) {
  bool user = UserLogoConfigured(app);
  return LogoFields{
      .type = NormalizeLogoType(user ? app.userLogoType : app.logoType),
      .image = utf8::trimmedCopy(user ? app.userLogo : app.logo),
      .icon = NormalizeLogoIcon(user ? app.userLogoIcon : app.logoIcon),
      .iconColor = NormalizeLogoIconColor(user ? app.userLogoIconColor : app.logoIconColor),
      .iconShape = NormalizeLogoIconShape(user ? app.userLogoIconShape : app.logoIconShape),
      .iconSize = ClampLogoIconSize(user ? app.userLogoIconSize : app.logoIconSize),
      .fontSize = ClampLogoFontSize(user ? app.userLogoFontSize : app.logoFontSize),
      .textColor = NormalizeLogoTextColor(user ? app.userLogoTextColor : app.logoTextColor),
  };
}

void NormalizeAppLogoFields(AppConfig& app) {
  // References to the fields of app, so that one lambda can rewrite either the site set or the
  // user set in place.
  struct LogoRefs {
    std::string& type;
    std::string& logo;
    std::string& icon;
    std::string& iconColor;
    std::string& iconShape;
    int64_t& iconSize;
    int64_t& fontSize;
    std::string& textColor;
  };
  auto normalize = [](LogoRefs f) {
    f.type = NormalizeLogoType(f.type);
    f.logo = utf8::trimmedCopy(f.logo);
    f.icon = NormalizeLogoIcon(f.icon);
    f.iconColor = NormalizeLogoIconColor(f.iconColor);
    f.iconShape = NormalizeLogoIconShape(f.iconShape);
    f.iconSize = ClampLogoIconSize(f.iconSize);
    f.fontSize = ClampLogoFontSize(f.fontSize);
    f.textColor = NormalizeLogoTextColor(f.textColor);
  };
  normalize({app.logoType, app.logo, app.logoIcon, app.logoIconColor, app.logoIconShape, app.logoIconSize,
             app.logoFontSize, app.logoTextColor});
  // Normalising unset user fields would fill them and make the user panel stop following the site logo.
  if (UserLogoConfigured(app))
    normalize({app.userLogoType, app.userLogo, app.userLogoIcon, app.userLogoIconColor, app.userLogoIconShape,
               app.userLogoIconSize, app.userLogoFontSize, app.userLogoTextColor});
  // An image logo needs an accepted address; when it is refused the type falls back to "text" with
  // an empty logo.
  if (app.logoType == "image") {
    app.logo = NormalizeLogoImageURL(app.logo);
    if (app.logo.empty()) app.logoType = "text";
    return;
  }
  // A blank text logo is filled with the name of the product code recorded at this moment, so
  // SetOfficialBrand has to come before the load to influence it.
  if (app.logo.empty()) app.logo = DefaultSiteDisplayName();
}

}  // namespace vt::core
