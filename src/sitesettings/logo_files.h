#pragma once
// The uploaded logo images under cache/logo (relative to the project root): serving them and
// removing those no longer in use.
#include <string>
#include <string_view>

#include "platform/http/handler.h"

namespace vt::sitesettings {

inline constexpr std::string_view kLogoDir = "cache/logo";
inline constexpr std::string_view kLogoWebPrefix = "/cache/logo/";
inline constexpr std::string_view kSiteLogoPrefix = "site_logo.";
inline constexpr std::string_view kUserLogoPrefix = "user_logo.";

// ".png", ".jpg", ".jpeg", ".gif" or ".webp" compared in lower case.
bool isAllowedLogoExt(std::string_view ext);
// The lower-cased extension after the last "." of the name's last path element, or "".
std::string logoFileExt(std::string_view name);
// The image type a file's first bytes show, when it is a raster image a logo may be; else "".
std::string sniffLogoImageType(std::string_view head);

// GET and HEAD /cache/logo/{name}: only files of the logo folder named like an upload and
// holding such an image; the type comes from the file's bytes. Anything else is 404.
void ServeSiteLogo(http::Request& req, http::Response& res);

// The logo addresses the saved settings hold; their files are never removed (the user panel may
// show the site logo's file).
struct LogosInUse {
  std::string site;
  std::string user;
};

// After a save: keep only the file the new value names (image), or drop them all when the
// surface turned from a managed image to text. Errors are ignored.
void cleanupUnusedCachedLogos(const LogosInUse& inUse, std::string_view oldValue, std::string_view newValue,
                              bool newIsImage);
void cleanupUnusedCachedUserLogos(const LogosInUse& inUse, std::string_view oldValue, std::string_view newValue,
                                  bool newIsImage);

}  // namespace vt::sitesettings
