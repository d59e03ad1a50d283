/*
 * Checks the PNG made from a text and a requested edge length. Accepted texts are judged by pixel
 * size or by decoding the image back, refused ones by the returned error and the line written to
 * stderr.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/image/qrcode_png.h"
#include "support/qr_decode.h"

namespace vt::image {
namespace {

using test::decodeQR;
using test::haveZbar;
using test::pngSize;

// Zero and negative requests fall back to 200 and 5000 is cut to 1024, while 64 is honoured as it
// stands.
TEST(QRCodePNG, ImageSizeFollowsTheRequestWithinBounds) {
  struct Case {
    int requested;
    uint32_t edge;
  } cases[] = {{0, 200}, {-7, 200}, {300, 300}, {5000, 1024}, {1024, 1024}, {64, 64}};
  for (const Case& c : cases) {
    auto png = GenerateQRCodePNG("https://example.test/soft/abc", c.requested);
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_EQ(pngSize(*png), std::make_pair(c.edge, c.edge)) << c.requested;
  }
}

TEST(QRCodePNG, LargestSymbolKeepsOnePixelPerModule) {
  // 2331 bytes fill version 40 at level M: 177 modules plus the quiet zone do not fit 64 pixels.
  auto png = GenerateQRCodePNG(std::string(2331, 'a'), 64);
  ASSERT_TRUE(png) << png.error().message;
  // Four quiet modules on each side give 177 + 8 = 185, so the image outgrows the 64 pixels asked
  // for.
  EXPECT_EQ(pngSize(*png), std::make_pair(185u, 185u));
}

TEST(QRCodePNG, EncoderRefusalsAreLoggedAndReturned) {
  for (const std::string& text : {std::string(), std::string(2332, 'a')}) {
    // Capture must end before the first assertion, since a failing ASSERT returns from the test
    // and would leave stderr redirected.
    testing::internal::CaptureStderr();
    auto png = GenerateQRCodePNG(text, 200);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(png) << text.size();
    EXPECT_FALSE(png.error().message.empty());
    EXPECT_NE(log.find("[QRCode] new: " + png.error().message + "\n"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

TEST(QRCodePNG, ImageDecodesToTheText) {
  if (!haveZbar()) GTEST_SKIP() << "zbarimg missing (apt-get install zbar-tools)";
  for (const std::string& text :
       {std::string("https://example.test/soft/AbC-123_x?y=1&z=2"), std::string("x"), std::string(300, '7')}) {
    auto png = GenerateQRCodePNG(text, 300);
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_EQ(decodeQR(*png), text);
  }
}

}  // namespace
}  // namespace vt::image
