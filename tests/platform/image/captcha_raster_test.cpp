#include "platform/image/captcha_raster.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/image/captcha_glyphs.h"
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

// A glyph drawn upright, unwaved and one cell to four pixels lays its strokes through the centres
// of the table's set cells and leaves the unset ones clear.
TEST(CaptchaRasterTest, GlyphStrokesRunThroughTheSetCells) {
  for (char c : kCaptchaAlphabet) ASSERT_NE(captchaGlyph(c), nullptr) << c;
  EXPECT_EQ(captchaGlyph('I'), nullptr);
  EXPECT_EQ(captchaGlyph('a'), nullptr);

  const GlyphPose upright{.centreX = 60, .centreY = 24, .cellWidth = 4, .cellHeight = 4, .strokeRadius = 0.5};
  for (char c : {'T', '4', 'Z', 'K'}) {
    RgbaImage img(120, kCaptchaHeight);
    img.fill(kWhite);
    test::ScriptedRandom noGrain(12);  // grain of 12 - 12: the ink as given
    drawGlyph(img, c, upright, Wave{}, kInk, noGrain);
    const GlyphRows& rows = *captchaGlyph(c);
    for (int row = 0; row < kGlyphRows; ++row) {
      for (int col = 0; col < kGlyphColumns; ++col) {
        // Cell centres sit 4 pixels apart around the glyph's centre.
        const int x = 60 + 4 * (col - 2), y = 24 + 4 * (row - 3);
        if (rows[row][col] == '#') {
          EXPECT_EQ(img.at(x, y), kInk) << c << " cell " << row << "," << col;
        } else {
          EXPECT_NE(img.at(x, y), kInk) << c << " cell " << row << "," << col;
        }
      }
    }
  }
  RgbaImage blank(120, kCaptchaHeight);
  blank.fill(kWhite);
  test::ScriptedRandom any(3);
  drawGlyph(blank, 'I', upright, Wave{}, kInk, any);
  EXPECT_TRUE(inkedPixels(blank, kWhite).size() == 120u * 48u) << "a character outside the alphabet draws nothing";
}

// Every glyph gets its own size, turn, slant and stroke, and each touches or overlaps the last.
TEST(CaptchaRasterTest, GlyphsVaryAndTouch) {
  SecureRandom rand;
  std::set<int> turns, widths;
  for (int i = 0; i < 50; ++i) {
    const std::vector<GlyphPose> poses = randomGlyphPoses(6, captchaWidth(6), rand);
    ASSERT_EQ(poses.size(), 6u);
    for (size_t g = 0; g < poses.size(); ++g) {
      const GlyphPose& p = poses[g];
      turns.insert(static_cast<int>(std::lround(p.turn * 100)));
      widths.insert(static_cast<int>(std::lround(p.cellWidth * 10)));
      EXPECT_LE(std::abs(p.turn), 0.23);
      EXPECT_GT(p.centreX, 0);
      EXPECT_LT(p.centreX, captchaWidth(6));
      if (g == 0) continue;
      const GlyphPose& last = poses[g - 1];
      const double halfWidths =
          ((4 + 2 * last.strokeRadius) * last.cellWidth + (4 + 2 * p.strokeRadius) * p.cellWidth) / 2;
      EXPECT_LT(p.centreX - last.centreX, halfWidths) << "no gap between neighbours";
    }
  }
  EXPECT_GT(turns.size(), 20u);
  EXPECT_GT(widths.size(), 8u);
}

// The attack that read every old captcha: binarise, lay the 5 x 7 table on a grid of 4-pixel cells
// at each character's place (searched generously around it) and take the glyph matching most
// cells. The picture is split and tested cell by cell, as a script would.
class LookupTableReader {
 public:
  static std::string read(const RgbaImage& img) {
    size_t n = 0;
    for (size_t chars : {4u, 5u, 6u}) {
      if (captchaWidth(chars) == img.width()) n = chars;
    }
    std::string code;
    for (size_t i = 0; i < n; ++i) {
      const int nominal = (img.width() + 6 - 26 * static_cast<int>(n)) / 2 + 26 * static_cast<int>(i);
      int best = -1;
      char bestChar = '?';
      for (int dx = -6; dx <= 6; ++dx) {
        for (int top = 0; top <= 16; ++top) {
          const std::array<bool, 35> cells = darkCells(img, nominal + dx, top);
          for (char c : kCaptchaAlphabet) {
            int score = 0;
            for (int cell = 0; cell < 35; ++cell)
              score += cells[cell] == ((*captchaGlyph(c))[cell / 5][cell % 5] == '#');
            if (score > best) {
              best = score;
              bestChar = c;
            }
          }
        }
      }
      code += bestChar;
    }
    return code;
  }

 private:
  static bool dark(const RgbaImage& img, int x, int y) {
    const Rgba p = img.at(x, y);
    return p.a != 0 && (3 * p.r + 6 * p.g + p.b) / 10 <= 140;
  }
  static std::array<bool, 35> darkCells(const RgbaImage& img, int left, int top) {
    std::array<bool, 35> cells{};
    for (int cell = 0; cell < 35; ++cell) {
      int count = 0;
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) count += dark(img, left + 4 * (cell % 5) + x, top + 4 * (cell / 5) + y);
      }
      cells[cell] = count >= 8;
    }
    return cells;
  }
};

// The glyphs as the old captcha drew them: solid 4-pixel cells, 26 pixels apart, dropped 0 to 4.
RgbaImage gridCaptcha(const std::string& code, RandomSource& rand) {
  RgbaImage img(captchaWidth(code.size()), kCaptchaHeight);
  fillCaptchaBackground(img, rand);
  const int x0 = (img.width() + 6 - 26 * static_cast<int>(code.size())) / 2;
  for (size_t i = 0; i < code.size(); ++i) {
    const Rgba ink = randColor(rand, 140);
    const int drop = static_cast<int>(rand.below(5));
    for (int cell = 0; cell < 35; ++cell) {
      if ((*captchaGlyph(code[i]))[cell / 5][cell % 5] != '#') continue;
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
          img.set(x0 + 26 * static_cast<int>(i) + 4 * (cell % 5) + x, 8 + drop + 4 * (cell / 5) + y, ink);
        }
      }
    }
  }
  return img;
}

TEST(CaptchaRasterTest, ALookupTableReadsNoCaptcha) {
  SecureRandom rand;
  constexpr int kTries = 40;
  int gridRead = 0, captchaRead = 0, charsRead = 0, chars = 0;
  for (int i = 0; i < kTries; ++i) {
    std::string code;
    for (uint32_t n = 4 + rand.below(3); n > 0; --n) code += kCaptchaAlphabet[rand.below(31)];
    if (LookupTableReader::read(gridCaptcha(code, rand)) == code) ++gridRead;
    const std::string read = LookupTableReader::read(drawCaptcha(code, rand));
    if (read == code) ++captchaRead;
    for (size_t c = 0; c < code.size(); ++c) {
      charsRead += read[c] == code[c];
      ++chars;
    }
  }
  EXPECT_GE(gridRead, kTries - 1) << "the reader works on the glyphs laid on their grid";
  // A rare whole code can be read by chance (about one in 500); a weak captcha reads most.
  EXPECT_LE(captchaRead, 3) << "whole codes read out of " << kTries;
  EXPECT_LT(charsRead * 2, chars) << charsRead << " of " << chars << " characters read";
}

// The strokes and dots across the code are as dark as the glyphs, so no brightness threshold
// keeps the glyphs and drops them.
TEST(CaptchaRasterTest, NoiseTakesTheGlyphsColours) {
  const Rgba ink{30, 60, 120, 255};
  RgbaImage img(170, kCaptchaHeight);
  img.fill(kWhite);
  SecureRandom rand;
  drawInkNoise(img, {ink}, rand);
  int full = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const Rgba p = img.at(x, y);
      if (p == kWhite) continue;
      if (std::abs(p.r - ink.r) <= 12 && std::abs(p.g - ink.g) <= 12 && std::abs(p.b - ink.b) <= 12) ++full;
    }
  }
  EXPECT_GT(full, 60) << "the curves' cores and the specks are the ink itself";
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
