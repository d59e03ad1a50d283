/*
 * Works out the header size of an uploaded logo from its file and remembers the latest answer. An
 * address that is not a managed logo is turned away before the lock; otherwise a one-entry cache
 * is consulted, and a different address makes it read the file, measure it and scale the result.
 */
#include "core/chrome/logo_display_size.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/config/logo_fields.h"
#include "platform/base/whole_file.h"

namespace vt::core {

namespace {

// The upload screen takes logos of a few megabytes at most; anything larger is not read.
constexpr std::size_t kLogoReadLimit = 8u << 20;

std::optional<ImageSize> logoFileSize(const std::string& path) {
  std::error_code ec;
  const auto fileBytes = std::filesystem::file_size(path, ec);
  if (ec || fileBytes > kLogoReadLimit) return std::nullopt;
  auto bytes = readWholeFile(path);
  if (!bytes) return std::nullopt;
  // WebP is sent to its own reader because readImageHeaderSize does not recognise it.
  auto size = bytes->starts_with("RIFF") ? readWebPSize(*bytes) : readImageHeaderSize(*bytes);
  if (!size) return std::nullopt;
  return *size;
}

ImageSize scaledToHeader(ImageSize size) {
  if (size.height <= kHeaderLogoMaxHeight) return size;
  // A 300 by 120 logo becomes 300 * 40 / 120 = 100 wide. A 2 by 400 one rounds to 0, which is
  // raised to 1 below. Converting to double first avoids int overflow in the product.
  const int width = static_cast<int>(std::lround(double(size.width) * kHeaderLogoMaxHeight / size.height));
  return ImageSize{std::max(1, width), kHeaderLogoMaxHeight};
}

struct LastLogoSize {
  std::mutex mu;
  std::string url;
  std::optional<ImageSize> size;
};

LastLogoSize& lastLogoSize() {
  static LastLogoSize last;
  return last;
}

}  // namespace

std::optional<ImageSize> managedLogoDisplaySize(std::string_view url) {
  if (!IsSiteLogoURL(url)) return std::nullopt;
  LastLogoSize& last = lastLogoSize();
  std::lock_guard lock(last.mu);
  // A failed read is stored too, so a broken file is not reopened on each page; it is tried again
  // only after another address has taken the slot. The lock stays held during the read, so
  // simultaneous requests for a new logo read it once.
  if (last.url != url) {
    // The address names a file under the project root's cache folder ("/cache/logo/<name>").
    last.size = logoFileSize(std::string(url.substr(1)));
    if (last.size) last.size = scaledToHeader(*last.size);
    last.url = std::string(url);
  }
  return last.size;
}

}  // namespace vt::core
