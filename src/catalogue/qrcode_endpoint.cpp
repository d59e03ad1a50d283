/*
 * Turns a text from the query into a PNG QR code and sends it with a day of public caching. A
 * missing or overlong text is refused with 400, while an unusable size only falls back to the
 * default.
 */
#include "catalogue/qrcode_endpoint.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "core/view/error_reply.h"
#include "platform/base/utf8.h"
#include "platform/image/qrcode_png.h"

namespace vt::catalogue {

using namespace vt::image;

namespace {

void refuse(http::Response& res, int status) { res.error(status, http::statusText(status)); }

}  // namespace

int qrcodeRequestedSize(std::string_view value) {
  value = utf8::trimSpace(value);
  if (value.starts_with('+')) {
    value.remove_prefix(1);
    // from_chars takes a minus but no plus, so one plus is stripped by hand. Without this test
    // "+-5" would be read as -5 and clamped to 64.
    if (value.starts_with('-')) return kQRCodeDefaultSize;
  }
  int64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // The number must fill the whole value: "120px" gives the default, and so does one too large for
  // int64_t, while 5000 is clamped to 360.
  if (ec != std::errc() || end != value.data() + value.size()) return kQRCodeDefaultSize;
  return static_cast<int>(std::clamp<int64_t>(n, kQRCodeEndpointMinSize, kQRCodeEndpointMaxSize));
}

void HandleAPIPublicQRCode(http::Request& req, http::Response& res) {
  const http::Values& query = req.query();
  std::string text(utf8::trimmedCopy(query.get("data")));
  if (text.empty()) text = utf8::trimmedCopy(query.get("text"));
  if (text.empty() || text.size() > kQRCodeMaxTextBytes) return refuse(res, 400);

  auto png = GenerateQRCodePNG(text, qrcodeRequestedSize(query.get("size")));
  // An empty image is turned into an error here, so that it is not sent as a cacheable 200.
  if (png && png->empty()) png = fail("the QR code image came out empty");
  if (!png) return core::respondError(req, res, png.error());
  res.setHeader("Cache-Control", "public, max-age=86400");
  res.write(200, "image/png", std::move(*png));
}

}  // namespace vt::catalogue
