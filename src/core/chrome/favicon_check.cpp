/*
 * Judges icon bytes by their leading signature and the dimensions in their headers, ignoring any
 * file name. ValidateFaviconImage runs its checks in a fixed order and reports the first failure
 * as a FaviconError. The code string in that error is what ties the parts together: Error and
 * FaviconErrorMessage both select their text by it, and a code they don't know gets the text for
 * undetectable dimensions. A new code therefore needs a branch in both.
 */
#include "core/chrome/favicon_check.h"

#include <algorithm>
#include <cstdint>

#include "core/i18n/translate.h"
#include "platform/base/ascii.h"
#include "platform/base/byte_order.h"
#include "platform/base/format.h"
#include "platform/http/content_type.h"

namespace vt::core {

namespace {

// Low byte first: the bytes FF 00 00 give 255. The caller must make sure that at + 2 lies inside
// the data.
unsigned le24(std::string_view d, std::size_t at) { return le16At(d, at) | (unsigned(uint8_t(d[at + 2])) << 16); }

// The explicit length is needed because the signature contains NUL bytes; a view made from the
// plain literal would end at the first one and be empty.
bool isICO(std::string_view d) { return d.size() >= 6 && d.substr(0, 4) == std::string_view("\0\0\1\0", 4); }
bool isPNG(std::string_view d) { return d.size() >= 8 && d.starts_with("\x89PNG"); }
bool isJPEG(std::string_view d) { return d.size() >= 4 && uint8_t(d[0]) == 0xFF && uint8_t(d[1]) == 0xD8; }
bool isGIF(std::string_view d) { return d.size() >= 6 && (d.starts_with("GIF87a") || d.starts_with("GIF89a")); }
// Bytes 4 to 7 hold the RIFF length, which varies by file and is skipped.
bool isWebP(std::string_view d) { return d.size() >= 12 && d.starts_with("RIFF") && d.substr(8, 4) == "WEBP"; }

Result<ImageSize> icoSize(std::string_view d) {
  unsigned count = le16At(d, 4);
  // A 6-byte header is followed by 16 bytes per entry, so two entries need at least 38 bytes. This
  // check keeps the reads in the loop within the data.
  if (count < 1 || count > 32 || d.size() < 6 + 16 * std::size_t{count}) return fail("invalid ICO file");
  ImageSize size;
  for (unsigned i = 0; i < count; ++i) {
    std::size_t entry = 6 + 16 * std::size_t{i};
    int w = uint8_t(d[entry]), h = uint8_t(d[entry + 1]);
    // One byte can't hold 256, so ICO writes it as 0. Entries of 16 and 0 pixels give a width of
    // 256.
    size.width = std::max(size.width, w == 0 ? 256 : w);
    size.height = std::max(size.height, h == 0 ? 256 : h);
  }
  return size;
}

// The canvas of the extended format; the simple lossy and lossless forms carry no VP8X chunk.
Result<ImageSize> webpExtendedSize(std::string_view d) {
  if (d.size() < 30 || !d.starts_with("RIFF") || d.substr(8, 4) != "WEBP") return fail("not webp");
  std::size_t chunk = d.find("VP8X");
  // The two 3-byte fields read below end at chunk + 17, hence at least 18 bytes from the chunk's
  // start.
  if (chunk == std::string_view::npos || d.size() - chunk < 18) return fail("no VP8X");
  // The format stores each dimension minus one, so a stored 255 means 256 pixels.
  return ImageSize{static_cast<int>(1 + le24(d, chunk + 12)), static_cast<int>(1 + le24(d, chunk + 15))};
}

bool looksLikeSVG(std::string_view d) {
  if (http::sniffContentType(d).find("svg") != std::string::npos) return true;
  return lowerAscii(d.substr(0, 512)).find("<svg") != std::string::npos;
}

}  // namespace

std::string FaviconError::Error() const {
  if (code == "svg") return "SVG is not allowed; use ICO, PNG, JPG, GIF or WEBP";
  if (code == "empty") return "uploaded file is empty";
  if (code == "format") return "only ICO, PNG, JPG, GIF and WEBP are allowed";
  if (code == "too_large") return strf("favicon must be smaller than %d KB", int(kFaviconMaxBytes / 1024));
  if (code == "too_small")
    return strf("favicon is too small (min %d×%d px, got %d×%d)", kFaviconMinPx, kFaviconMinPx, width, height);
  if (code == "too_large_dim")
    return strf("favicon is too large (max %d×%d px, got %d×%d)", kFaviconMaxPx, kFaviconMaxPx, width, height);
  return "unable to detect favicon size; use ICO, PNG, JPG, GIF or WEBP";
}

bool IsFaviconBytes(std::string_view d) {
  if (d.size() < 4) return false;
  return isICO(d) || isPNG(d) || isJPEG(d) || isGIF(d) || isWebP(d);
}

std::string faviconExtension(std::string_view d) {
  if (d.size() >= 4) {
    if (isICO(d)) return ".ico";
    if (isPNG(d)) return ".png";
    if (isJPEG(d)) return ".jpg";
    if (isGIF(d)) return ".gif";
    if (isWebP(d)) return ".webp";
  }
  return ".ico";
}

// A failed reader falls through to the next one. A simple WebP that readImageHeaderSize can't
// measure ends as an error here, which ValidateFaviconImage reports as "decode".
Result<ImageSize> faviconImageSize(std::string_view d) {
  if (isICO(d)) return icoSize(d);
  if (auto size = readImageHeaderSize(d)) return size;
  if (auto size = webpExtendedSize(d)) return size;
  return fail("unable to detect favicon size");
}

std::optional<FaviconError> ValidateFaviconImage(std::string_view d) {
  if (d.empty()) return FaviconError{"empty"};
  if (d.size() > kFaviconMaxBytes) return FaviconError{"too_large"};
  // Comes before the signature check, so that an SVG gets its own message instead of the general
  // "format" one.
  if (looksLikeSVG(d)) return FaviconError{"svg"};
  if (!IsFaviconBytes(d)) return FaviconError{"format"};
  auto size = faviconImageSize(d);
  if (!size) return FaviconError{"decode"};
  // Both limits are inclusive: 16×16 and 256×256 pass, 15×32 is too small and 257×100 too large.
  // The measured size travels with the error for the message.
  if (size->width < kFaviconMinPx || size->height < kFaviconMinPx)
    return FaviconError{"too_small", size->width, size->height};
  if (size->width > kFaviconMaxPx || size->height > kFaviconMaxPx)
    return FaviconError{"too_large_dim", size->width, size->height};
  return std::nullopt;
}

std::string FaviconErrorMessage(const FaviconError* err) {
  if (!err) return T("admin.favicon.err_format");
  const std::string& c = err->code;
  if (c == "svg") return T("admin.favicon.err_svg");
  if (c == "empty") return T("admin.favicon.err_empty");
  if (c == "format") return T("admin.favicon.err_format");
  // Shown in whole kilobytes: 131072 / 1024 gives 128.
  if (c == "too_large") return Tf("admin.favicon.err_too_large", int(kFaviconMaxBytes / 1024));
  if (c == "too_small") return Tf("admin.favicon.err_too_small", kFaviconMinPx, kFaviconMinPx, err->width, err->height);
  if (c == "too_large_dim")
    return Tf("admin.favicon.err_too_large_dim", kFaviconMaxPx, kFaviconMaxPx, err->width, err->height);
  return T("admin.favicon.err_decode");
}

}  // namespace vt::core
