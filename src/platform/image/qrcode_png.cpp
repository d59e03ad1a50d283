/*
 * Turns a text into a square black-on-white PNG. The QR library builds a matrix of modules,
 * `drawSymbol` scales it onto a white raster, and `encodePng` serialises that raster. A failure in
 * encoding the symbol or the PNG is logged and returned as an error, so nothing is drawn unless
 * the symbol exists.
 */
#include "platform/image/qrcode_png.h"

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/base/log.h"
#include "platform/image/png_raster.h"

namespace vt::image {

namespace {

constexpr int kQuietZoneModules = 4;

struct QRcodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
using QRcodePtr = std::unique_ptr<QRcode, QRcodeDeleter>;

std::string encoderErrorText(int err) {
  switch (err) {
    case EINVAL:
      return "invalid input";
    case ERANGE:
      return "data too long for any symbol version";
    case ENOMEM:
      return "out of memory";
    default:
      return std::strerror(err);
  }
}

// The symbol centred on a white square; the pixels left over by whole-pixel modules are split
// between the borders.
RgbaImage drawSymbol(const QRcode& code, int size) {
  const int modules = code.width + 2 * kQuietZoneModules;
  const int edge = std::max(size, modules);
  const int scale = edge / modules;
  // For 21 modules and size 200, `modules` is 29, `scale` 6 and 26 pixels are left over, so the
  // symbol starts at 13 + 24 = 37.
  const int offset = (edge - modules * scale) / 2 + kQuietZoneModules * scale;
  RgbaImage image(edge, edge);
  image.fill(Rgba{255, 255, 255, 255});
  constexpr Rgba kDark{0, 0, 0, 255};
  for (int my = 0; my < code.width; ++my) {
    for (int mx = 0; mx < code.width; ++mx) {
      // Only the lowest bit of a module's byte tells dark from light; the others describe its role
      // in the symbol.
      if ((code.data[my * code.width + mx] & 1) == 0) continue;
      for (int y = 0; y < scale; ++y) {
        for (int x = 0; x < scale; ++x) image.set(offset + mx * scale + x, offset + my * scale + y, kDark);
      }
    }
  }
  return image;
}

}  // namespace

Result<std::string> GenerateQRCodePNG(std::string_view text, int size) {
  // The library gives its reason only through errno, so a value left by an earlier call must not
  // be mistaken for it.
  errno = 0;
  QRcodePtr code(QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                                   0, QR_ECLEVEL_M));
  if (!code) {
    std::string err = encoderErrorText(errno);
    logf("[QRCode] new: %s", err.c_str());
    return fail(err);
  }
  if (size <= 0) size = kQRCodeDefaultSize;
  size = std::min(size, kQRCodeMaxSize);
  auto png = encodePng(drawSymbol(*code, size));
  if (!png) {
    logf("[QRCode] png: %s", png.error().message.c_str());
    return std::unexpected(png.error());
  }
  return png;
}

}  // namespace vt::image
