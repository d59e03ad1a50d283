/*
 * Serves uploaded logo images by name and deletes those the settings no longer need. A request
 * passes three gates in turn: the name's prefix and extension, the presence of a regular file, and
 * the image type read from its first bytes. The two cleanup functions share one folder sweep,
 * which spares the files named by the saved site and user values, so it has to be given the values
 * as they stand after the save.
 */
#include "sitesettings/logo_files.h"

#include <filesystem>
#include <fstream>

#include "core/config/config_store.h"
#include "core/config/logo_fields.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "platform/http/content_type.h"
#include "platform/http/static_files.h"

namespace vt::sitesettings {

using namespace vt::core;

namespace fs = std::filesystem;

namespace {

// The file name a managed URL names, or "".
std::string managedLogoName(std::string_view url) {
  std::string_view t = utf8::trimSpace(url);
  // A text logo or an address elsewhere gives "", which equals no directory entry's name and so
  // protects nothing in the sweep.
  if (!t.starts_with(kLogoWebPrefix)) return "";
  return std::string(t.substr(kLogoWebPrefix.size()));
}

// A managed logo URL whose file name begins with prefix (any case).
bool IsManagedLogoOf(std::string_view url, std::string_view prefix) {
  // Only the URL is lowered, so prefix has to be passed in lower case, as both prefix constants
  // are.
  return IsSiteLogoURL(url) && lowerAscii(url).find(prefix) != std::string::npos;
}

// Deletes every file of the logo folder whose name begins with prefix, except keep and the
// files the saved settings still name (the user panel may show the site logo's file).
void removeLogosExcept(const LogosInUse& saved, std::string_view prefix, std::string_view keep) {
  const std::string inUse[2] = {managedLogoName(saved.site), managedLogoName(saved.user)};
  std::error_code ec;
  // The error_code overloads keep a missing folder from throwing: ec is set and the body never
  // runs. An error while advancing ends the sweep early.
  for (fs::directory_iterator it(kLogoDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // With prefix "site_logo." and keep "site_logo.5.png", an unused "site_logo.4.png" is deleted
    // while "user_logo.7.png" is passed over.
    if (!name.starts_with(prefix) || name == keep || name == inUse[0] || name == inUse[1]) continue;
    // Kept apart from ec, so one file that cannot be deleted does not stop the loop.
    std::error_code ignored;
    if (!it->is_directory(ignored)) fs::remove(it->path(), ignored);
  }
}

void notFound(http::Response& res) { res.error(404, "404 page not found"); }

}  // namespace

bool isAllowedLogoExt(std::string_view ext) {
  const std::string lower = lowerAscii(ext);
  return lower == ".png" || lower == ".jpg" || lower == ".jpeg" || lower == ".gif" || lower == ".webp";
}

std::string logoFileExt(std::string_view name) {
  // A dot in a folder part must not count: "a.b/logo" gives "" and "x/Logo.PNG" gives ".png".
  if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : lowerAscii(name.substr(dot));
}

std::string sniffLogoImageType(std::string_view head) {
  std::string type = http::sniffContentType(head.substr(0, 512));
  // SVG is an image type too, but it is markup that can carry script, so it does not count as a
  // logo image.
  if (!type.starts_with("image/") || type.find("svg") != std::string::npos) return "";
  return type;
}

void ServeSiteLogo(http::Request& req, http::Response& res) {
  std::string_view rest = req.path;
  if (rest.starts_with(kLogoWebPrefix)) rest.remove_prefix(kLogoWebPrefix.size());
  rest = utf8::trimSpace(rest);
  // Just the last path element is looked up, so "a/../site_logo.1.png" means "site_logo.1.png".
  if (std::size_t slash = rest.rfind('/'); slash != std::string_view::npos) rest.remove_prefix(slash + 1);
  const std::string name(rest);
  if (name.empty() || name == "." || name == ".." ||
      !(name.starts_with(kSiteLogoPrefix) || name.starts_with(kUserLogoPrefix)) || !isAllowedLogoExt(logoFileExt(name)))
    return notFound(res);
  const fs::path path = fs::path(kLogoDir) / name;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return notFound(res);

  std::string head(512, '\0');
  std::ifstream in(path, std::ios::binary);
  // A file shorter than 512 bytes puts the stream in a failed state, yet gcount still tells how
  // many bytes arrived.
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const std::string type = sniffLogoImageType(head);
  if (type.empty()) return notFound(res);

  http::serveFile(req, res, path.string());
  // serveFile settles the status first, so the sniffed type is set after it, and only on replies
  // that carry the image whole (200) or in part (206).
  if (res.status == 200 || res.status == 206) res.setHeader("Content-Type", type);
  res.setHeader("X-Content-Type-Options", "nosniff");
}

void cleanupUnusedCachedLogos(const LogosInUse& inUse, std::string_view oldValue, std::string_view newValue,
                              bool newIsImage) {
  if (newIsImage) {
    removeLogosExcept(inUse, kSiteLogoPrefix, managedLogoName(newValue));
    return;
  }
  // A change from text to text ends here without a sweep, because the old value is no managed URL.
  if (IsManagedLogoOf(oldValue, kSiteLogoPrefix)) removeLogosExcept(inUse, kSiteLogoPrefix, "");
}

void cleanupUnusedCachedUserLogos(const LogosInUse& inUse, std::string_view oldValue, std::string_view newValue,
                                  bool newIsImage) {
  // The user panel may take over the site logo's file. Such a value fails this test, and the old
  // value then decides whether the former user_logo. files are swept.
  if (newIsImage && IsManagedLogoOf(newValue, kUserLogoPrefix)) {
    removeLogosExcept(inUse, kUserLogoPrefix, managedLogoName(newValue));
    return;
  }
  if (IsManagedLogoOf(oldValue, kUserLogoPrefix)) removeLogosExcept(inUse, kUserLogoPrefix, "");
}

}  // namespace vt::sitesettings
