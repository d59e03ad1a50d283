/*
 * Answers an icon request from the first source that yields bytes with a known image signature,
 * and from an embedded image when none does. A source that is absent, unreadable or of another
 * format counts as having no icon, so the handler has no error path of its own.
 */
#include "core/chrome/favicon_serve.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/chrome/favicon_check.h"
#include "core/chrome/favicon_store.h"
#include "core/config/config_store.h"

namespace vt::core {

namespace {

constexpr unsigned char kBuiltinFaviconPNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xfc, 0xcf, 0xc0, 0x50, 0x0f, 0x00, 0x04, 0x85, 0x01, 0x80,
    0x84, 0xa9, 0x8c, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

struct Favicon {
  std::string bytes;
  std::string mime;
};

std::optional<std::string> readFaviconFile(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing. The path is
  // empty when FaviconAbsPath refuses the address.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!IsFaviconBytes(data)) return std::nullopt;
  return data;
}

// Read anew on every request, so an upload or a replaced file shows at once. The configuration is
// the caller's: the icon is also served in install mode, where requests carry no context.
std::optional<Favicon> loadSiteFavicon(const Config* config) {
  std::string url = EffectiveFaviconURL(config);
  if (!url.empty()) {
    // A configured address whose file is gone does not end the search; the favicon.ico candidates
    // below are tried next.
    if (auto data = readFaviconFile(FaviconAbsPath(url))) return Favicon{std::move(*data), FaviconMIMEForPath(url)};
  }
  std::filesystem::path beside = ResolveUnderConfigDir("favicon.ico");
  for (const std::filesystem::path& candidate : {beside, std::filesystem::path("favicon.ico")}) {
    if (auto data = readFaviconFile(candidate)) return Favicon{std::move(*data), "image/x-icon"};
  }
  return std::nullopt;
}

// The server answers HEAD with the body's length and without the body.
void sendIcon(http::Response& res, std::string bytes, std::string_view mime, std::string_view cacheControl) {
  res.setHeader("Cache-Control", std::string(cacheControl));
  // Makes browsers keep to the declared type rather than guess one from the bytes.
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.write(200, mime, std::move(bytes));
}

}  // namespace

http::Handler faviconHandler(ConfigSource config) {
  return [config = std::move(config)](http::Request&, http::Response& res) {
    // The object returned by config() lives until loadSiteFavicon returns, so the raw pointer must
    // not be kept; the icon owns its strings.
    if (auto icon = loadSiteFavicon(config ? config().get() : nullptr)) {
      sendIcon(res, std::move(icon->bytes), icon->mime, "public, max-age=3600");
      return;
    }
    // The length is passed explicitly because the array contains zero bytes, which would end a C
    // string early.
    std::string builtin(reinterpret_cast<const char*>(kBuiltinFaviconPNG), sizeof kBuiltinFaviconPNG);
    sendIcon(res, std::move(builtin), "image/png", "public, max-age=86400");
  };
}

}  // namespace vt::core
