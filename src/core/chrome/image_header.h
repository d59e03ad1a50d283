#pragma once
// Pixel dimensions read from the header of an image file, without decoding any pixels. Used to
// check uploads, so every reader rejects a header that a decoder would refuse.
#include <string_view>

#include "platform/base/error.h"

namespace vt::core {

struct ImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const ImageSize&) const = default;
};

// PNG: signature, then an IHDR chunk with a valid CRC, sizes and colour type/bit depth.
Result<ImageSize> readPNGSize(std::string_view data);
// GIF87a/GIF89a: the logical screen, with its global colour table present when flagged.
Result<ImageSize> readGIFSize(std::string_view data);
// JPEG: the first baseline, extended or progressive frame header after SOI.
Result<ImageSize> readJPEGSize(std::string_view data);
// WebP: the canvas of the extended form (VP8X), else the frame of a lossy (VP8) or lossless
// (VP8L) image.
Result<ImageSize> readWebPSize(std::string_view data);

// The reader whose signature the data carries: PNG, GIF, then JPEG; "unknown image format"
// when none does.
Result<ImageSize> readImageHeaderSize(std::string_view data);

}  // namespace vt::core
