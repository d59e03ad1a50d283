/*
 * Ties the managed icon's file, stored address and page link together by passing addresses through
 * faviconWebName, which yields a bare file name or nothing. A refused address therefore gives an
 * empty path, deletes nothing and links as the built-in icon. Saving takes two calls:
 * SaveFaviconFile writes the bytes and returns the address, which SaveFaviconSettings then stores
 * with a revision. The revision appears only in the href, where a new value makes browsers fetch
 * the icon again.
 */
#include "core/chrome/favicon_store.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "core/chrome/favicon_check.h"
#include "core/chrome/state_file.h"
#include "core/config/config_store.h"
#include "core/settings/page_settings.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

std::string faviconDir() { return ResolveUnderConfigDir("cache/favicon"); }

std::string lowerExtension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  std::size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a directory: "a.b/c" has no extension, while
  // "x/Icon.PNG" gives ".png".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return "";
  return lowerAscii(name.substr(dot));
}

}  // namespace

std::string faviconWebName(std::string_view address) {
  std::string_view t = utf8::trimSpace(address);
  if (!t.starts_with(kFaviconWebPrefix)) return "";
  std::string_view name = t.substr(kFaviconWebPrefix.size());
  // The name is joined to the icon directory later, so separators and ".." are refused to keep the
  // path inside it. "/cache/favicon/a.png" gives "a.png"; "/cache/favicon/../a.png" gives empty
  // text.
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name.find("..") != std::string_view::npos)
    return "";
  std::string ext = lowerExtension(name);
  // Must cover the extensions faviconExtension can return, or a file just saved could not be found
  // by its own address.
  if (ext != ".gif" && ext != ".ico" && ext != ".jpg" && ext != ".png" && ext != ".jpeg" && ext != ".webp") return "";
  return std::string(name);
}

// Checks only that there are bytes; the caller has to run ValidateFaviconImage first, since
// unknown content would be saved as ".ico".
Result<std::string> SaveFaviconFile(std::string_view data) {
  if (data.empty()) return fail(FaviconError{"empty"}.Error());
  std::string dir = faviconDir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("create favicon dir: " + ec.message());
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  // The time in the name gives an upload its own file instead of replacing the previous one, which
  // stays until RemoveFaviconFile is called for it.
  std::string name = "favicon_" + std::to_string(ns.count()) + faviconExtension(data);
  if (auto st = writeStateFile((std::filesystem::path(dir) / name).string(), data, 0644); !st)
    return fail(st.error().within("save favicon"));
  return std::string(kFaviconWebPrefix) + name;
}

Status SaveFaviconSettings(db::SqlRunner& db, std::string_view address, int64_t revision) {
  std::string name = faviconWebName(address);
  AppConfig app;
  // An address that faviconWebName refuses is stored as empty text, which selects the built-in
  // icon.
  app.faviconURL = name.empty() ? "" : std::string(kFaviconWebPrefix) + name;
  app.faviconRevision = revision;
  return savePageSettings(db, app, PageSettings::Favicon);
}

std::string FaviconAbsPath(std::string_view address) {
  std::string name = faviconWebName(address);
  if (name.empty()) return "";
  return (std::filesystem::path(faviconDir()) / name).string();
}

void RemoveFaviconFile(std::string_view address) {
  std::string path = FaviconAbsPath(address);
  if (!path.empty()) ::unlink(path.c_str());
}

FaviconLink faviconLinkOf(std::string_view address, int64_t revision) {
  FaviconLink link;
  // Revision 7 gives "/favicon.ico?v=7"; zero or a negative one means unstamped and gives the
  // plain address.
  link.href = revision <= 0 ? "/favicon.ico" : "/favicon.ico?v=" + std::to_string(revision);
  std::string name = faviconWebName(address);
  if (!name.empty()) link.url = std::string(kFaviconWebPrefix) + name;
  link.type = link.url.empty() ? "image/x-icon" : FaviconMIMEForPath(link.url);
  return link;
}

std::string EffectiveFaviconURL(const Config* config) {
  return config ? faviconLinkOf(config->app.faviconURL, config->app.faviconRevision).url : "";
}

std::string FaviconPublicHref(const Config* config) {
  return config ? faviconLinkOf(config->app.faviconURL, config->app.faviconRevision).href : "/favicon.ico";
}

std::string FaviconMIMEForPath(std::string_view path) {
  std::string ext = lowerExtension(utf8::trimSpace(path));
  if (ext == ".gif") return "image/gif";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  if (ext == ".webp") return "image/webp";
  return "image/x-icon";
}

std::pair<std::string, std::string> FaviconHrefForHTML(const Config* config) {
  FaviconLink link = config ? faviconLinkOf(config->app.faviconURL, config->app.faviconRevision) : faviconLinkOf("", 0);
  return {std::move(link.href), std::move(link.type)};
}

void applyFaviconToTemplate(Map& page, const Config* config) {
  FaviconLink link = config ? faviconLinkOf(config->app.faviconURL, config->app.faviconRevision) : faviconLinkOf("", 0);
  page["FaviconHref"] = std::move(link.href);
  page["FaviconType"] = std::move(link.type);
  // Has to be read before the next line moves the address out of link.
  page["FaviconCustom"] = !link.url.empty();
  page["FaviconURL"] = std::move(link.url);
}

}  // namespace vt::core
