#pragma once
// A plain RGBA raster and its PNG encoding, for images the server draws itself.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/error.h"

namespace vt::image {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

class RgbaImage {
 public:
  RgbaImage(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  void fill(Rgba c);
  // Replaces the pixel (no blending); points outside the raster are ignored.
  void set(int x, int y, Rgba c);
  // The pixel, or transparent black outside the raster.
  Rgba at(int x, int y) const;
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // Rows top to bottom, 4 bytes per pixel in R, G, B, A order.
  const std::vector<uint8_t>& bytes() const { return pixels_; }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
};

// The raster as an 8-bit RGBA PNG file.
Result<std::string> encodePng(const RgbaImage& image);

}  // namespace vt::image
