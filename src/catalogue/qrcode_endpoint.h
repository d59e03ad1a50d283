#pragma once
// GET /api/qrcode: a PNG QR code of a short text, for pages that show a scannable code.
#include <string_view>

#include "platform/http/handler.h"

namespace vt::catalogue {

inline constexpr size_t kQRCodeMaxTextBytes = 2048;
inline constexpr int kQRCodeEndpointMinSize = 64;
inline constexpr int kQRCodeEndpointMaxSize = 360;

// The edge in pixels for the `size` query value: 200 when blank or not a decimal integer,
// otherwise clamped to 64..360.
int qrcodeRequestedSize(std::string_view value);

void HandleAPIPublicQRCode(http::Request& req, http::Response& res);

}  // namespace vt::catalogue
