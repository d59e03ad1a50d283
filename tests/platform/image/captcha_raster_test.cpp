#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "platform/image/captcha_glyphs.h"
#include "platform/image/captcha_raster.h"
#include "support/png_decode.h"
#include "support/scripted_random.h"

namespace vt::image {
namespace {

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kInk{1, 2, 3, 255};

std::set<std::pair<int, int>> inkedPixels(const RgbaImage& img, Rgba ink) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      if (img.at(x, y) == ink) out.emplace(x, y);
    }
  }
  return out;
}

TEST(CaptchaRasterTest, WidthGrowsWithTheCodeFrom120) {
  const std::pair<size_t, int> cases[] = {{0, 120}, {1, 120}, {4, 120}, {5, 144}, {6, 170}, {10, 274}};
  for (auto [chars, width] : cases) EXPECT_EQ(captchaWidth(chars), width) << chars;
}

TEST(CaptchaRasterTest, BackgroundStaysLight) {
  RgbaImage img(120, kCaptchaHeight);
  test::ScriptedRandom low(0), high(test::kAlwaysMax);
  fillCaptchaBackground(img, low);
  EXPECT_EQ(inkedPixels(img, {235, 235, 240, 255}).size(), 120u * 48u);
  fillCaptchaBackground(img, high);
  EXPECT_EQ(inkedPixels(img, {254, 254, 255, 255}).size(), 120u * 48u);  // blue capped at 255

  SecureRandom rand;
  for (int i = 0; i < 200; ++i) {
    fillCaptchaBackground(img, rand);
    Rgba c = img.at(i % 120, i % 48);
    EXPECT_GE(c.r, 235);
    EXPECT_GE(c.g, 235);
    EXPECT_GE(c.b, 240);
    EXPECT_EQ(c.a, 255);
    EXPECT_EQ(img.at(0, 0), img.at(119, 47));
  }
}

TEST(CaptchaRasterTest, ColourRanges) {
  test::ScriptedRandom low(0), high(test::kAlwaysMax);
  EXPECT_EQ(randSoftColor(low), (Rgba{80, 80, 80, 60}));
  EXPECT_EQ(randSoftColor(high), (Rgba{199, 199, 199, 159}));

  EXPECT_EQ(randColor(low, 140), (Rgba{15, 15, 15, 255}));
  EXPECT_EQ(randColor(high, 140), (Rgba{30, 64, 175, 255}));  // every try too bright
  // Brightness (3*R + 6*G + B) / 10 with R=G=15+125, B=15: (420 + 840 + 15) / 10 = 127.
  test::ScriptedRandom secondTry(0, {179, 179, 179, 125, 125, 0});
  EXPECT_EQ(randColor(secondTry, 140), (Rgba{140, 140, 15, 255}));
  test::ScriptedRandom tooBright(0, {179, 179, 179, 125, 125, 0});
  EXPECT_EQ(randColor(tooBright, 126), (Rgba{15, 15, 15, 255}));  // third try
}

TEST(CaptchaRasterTest, LinesIncludeBothEndsAndClipAtTheEdge) {
  struct Case {
    int x0, y0, x1, y1;
    size_t pixels;
  };
  const Case cases[] = {
      {2, 2, 2, 2, 1}, {0, 0, 9, 0, 10}, {9, 0, 0, 0, 10}, {3, 1, 3, 8, 8},
      {0, 0, 7, 7, 8}, {7, 0, 0, 7, 8},  {1, 1, 9, 4, 9},  {4, 9, 2, 0, 10},
  };
  for (const Case& c : cases) {
    RgbaImage img(12, 12);
    img.fill(kWhite);
    drawLine(img, c.x0, c.y0, c.x1, c.y1, kInk);
    auto got = inkedPixels(img, kInk);
    EXPECT_EQ(got.size(), c.pixels) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    EXPECT_TRUE(got.contains({c.x0, c.y0}));
    EXPECT_TRUE(got.contains({c.x1, c.y1}));
  }
  RgbaImage img(4, 4);
  img.fill(kWhite);
  drawLine(img, -3, 1, 6, 1, kInk);
  EXPECT_EQ(inkedPixels(img, kInk).size(), 4u);
}

// The pixels a glyph's set cells should cover for a single character at the left offset x0.
std::set<std::pair<int, int>> expectedCells(char c, int x0, int top) {
  std::set<std::pair<int, int>> out;
  const GlyphRows* g = captchaGlyph(c);
  for (int j = 0; j < kGlyphRows; ++j) {
    for (int k = 0; k < kGlyphColumns; ++k) {
      if ((*g)[j][k] != '#') continue;
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) out.emplace(x0 + 4 * k + x, top + 4 * j + y);
      }
    }
  }
  return out;
}

TEST(CaptchaRasterTest, GlyphsAreCentredFourPixelCells) {
  for (char c : kCaptchaAlphabet) ASSERT_NE(captchaGlyph(c), nullptr) << c;
  EXPECT_EQ(captchaGlyph('I'), nullptr);
  EXPECT_EQ(captchaGlyph('a'), nullptr);

  // One character on a 120-pixel canvas starts at (120 + 6 - 26) / 2 = 50; the lowest jitter.
  RgbaImage img(120, kCaptchaHeight);
  img.fill(kWhite);
  test::ScriptedRandom low(0);
  drawGlyphs(img, "7", low);
  EXPECT_EQ(inkedPixels(img, {15, 15, 15, 255}), expectedCells('7', 50, 8));

  // Six characters on 170 pixels start at (170 + 6 - 156) / 2 = 10; the highest jitter moves
  // them down 4. An unknown character keeps its place empty.
  RgbaImage wide(170, kCaptchaHeight);
  wide.fill(kWhite);
  test::ScriptedRandom dark(0, {0, 0, 0, 4, 0, 0, 0, 4});
  drawGlyphs(wide, "AI", dark);
  EXPECT_EQ(inkedPixels(wide, {15, 15, 15, 255}), expectedCells('A', (170 + 6 - 52) / 2, 12));
}

TEST(CaptchaRasterTest, RenderedPngHasTheCanvasSizeAndPixels) {
  for (auto [code, width] : {std::pair{"ABCD", 120}, std::pair{"ABCDE", 144}, std::pair{"ABCDEF", 170}}) {
    SecureRandom rand;
    RgbaImage drawn = drawCaptcha(code, rand);
    auto png = encodePng(drawn);
    ASSERT_TRUE(png) << png.error().message;
    test::DecodedPng decoded = test::decodePng(*png);
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, kCaptchaHeight);
    EXPECT_EQ(decoded.rgba, drawn.bytes());
  }
}


}  // namespace
}  // namespace vt::image
