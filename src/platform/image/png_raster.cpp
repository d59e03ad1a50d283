/*
 * Holds a picture as unpadded rows of four-channel pixels, top to bottom, and encodes it to PNG
 * bytes in memory through libpng's simplified API. Single-pixel access checks its bounds, so
 * drawing code may run past the edges.
 */
#include "platform/image/png_raster.h"

#include <png.h>

#include <algorithm>

namespace vt::image {

RgbaImage::RgbaImage(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4) {}

void RgbaImage::fill(Rgba c) {
  for (size_t i = 0; i < pixels_.size(); i += 4) {
    pixels_[i] = c.r;
    pixels_[i + 1] = c.g;
    pixels_[i + 2] = c.b;
    pixels_[i + 3] = c.a;
  }
}

void RgbaImage::set(int x, int y, Rgba c) {
  if (!contains(x, y)) return;
  // Widened before multiplying, so a large picture cannot overflow int. At width 120, pixel (3, 2)
  // starts at (2 * 120 + 3) * 4 = 972.
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
  pixels_[i] = c.r;
  pixels_[i + 1] = c.g;
  pixels_[i + 2] = c.b;
  pixels_[i + 3] = c.a;
}

Rgba RgbaImage::at(int x, int y) const {
  if (!contains(x, y)) return {};
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
  return {pixels_[i], pixels_[i + 1], pixels_[i + 2], pixels_[i + 3]};
}

Result<std::string> encodePng(const RgbaImage& image) {
  // Also catches a negative side, which the constructor turned into 0.
  if (image.width() == 0 || image.height() == 0) return fail("png: empty image");
  png_image desc{};
  desc.version = PNG_IMAGE_VERSION;
  desc.width = static_cast<png_uint_32>(image.width());
  desc.height = static_cast<png_uint_32>(image.height());
  desc.format = PNG_FORMAT_RGBA;

  // Written once into room for the largest PNG the image can make (compressing only to measure
  // would double the work).
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(desc);
  std::string out(size, '\0');
  // size goes in as the room in out and comes back as the bytes written; the row stride of 0 means
  // rows without gaps.
  if (!png_image_write_to_memory(&desc, out.data(), &size, 0, image.bytes().data(), 0, nullptr)) {
    std::string msg = std::string("png: ") + desc.message;
    png_image_free(&desc);
    return fail(msg);
  }
  out.resize(size);
  return out;
}

}  // namespace vt::image
