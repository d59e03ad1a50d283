#pragma once
// QR codes of short texts as PNG images, for pages that show a scannable link.
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt::image {

inline constexpr int kQRCodeDefaultSize = 200;
inline constexpr int kQRCodeMaxSize = 1024;

// The text (taken as bytes) at error-correction level M, dark modules on white with a four-module
// quiet zone, as a square PNG of `size` pixels (200 when 0 or less, at most 1024). A symbol with
// more modules than pixels is drawn one pixel per module, so the image is then larger. Fails
// when the encoder refuses the text (empty, or too long for any symbol) or PNG encoding fails.
Result<std::string> GenerateQRCodePNG(std::string_view text, int size);

}  // namespace vt::image
