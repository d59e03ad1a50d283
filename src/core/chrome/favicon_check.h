#pragma once
// Checks of an uploaded favicon: size, format and pixel dimensions.
#include <optional>
#include <string>
#include <string_view>

#include "core/chrome/image_header.h"

namespace vt::core {

inline constexpr std::size_t kFaviconMaxBytes = 131072;
inline constexpr int kFaviconMinPx = 16;
inline constexpr int kFaviconMaxPx = 256;

struct FaviconError {
  std::string code;  // empty, too_large, svg, format, decode, too_small, too_large_dim
  int width = 0;     // set for the two dimension codes
  int height = 0;

  // The English text, for logs and plain-text replies.
  std::string Error() const;
};

// Nothing when the bytes are an acceptable favicon.
std::optional<FaviconError> ValidateFaviconImage(std::string_view data);

// Whether the bytes begin with an ICO, PNG, JPEG, GIF or WebP signature.
bool IsFaviconBytes(std::string_view data);
// The file extension matching the signature; ".ico" when none matches.
std::string faviconExtension(std::string_view data);

// Dimensions of an ICO (largest entry), PNG, GIF, JPEG or extended WebP image.
Result<ImageSize> faviconImageSize(std::string_view data);

// The administrator's message in the current locale; a null error is a failure that was not a
// favicon check.
std::string FaviconErrorMessage(const FaviconError* err);

}  // namespace vt::core
