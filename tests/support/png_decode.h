#pragma once
// Reading a PNG back into RGBA pixels, to compare an encoded image with the raster drawn.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vt::test {

struct DecodedPng {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

inline DecodedPng decodePng(std::string_view bytes) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  DecodedPng out;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    ADD_FAILURE() << "not a PNG: " << img.message;
    return out;
  }
  img.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) ADD_FAILURE() << img.message;
  return out;
}

}  // namespace vt::test
