#include "platform/image/captcha_raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/image/captcha_glyphs.h"
#include "support/png_decode.h"
#include "support/scripted_random.h"
#include "support/seeded_random.h"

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

  test::SeededRandom rand = test::SeededRandom::ofRun();
  SCOPED_TRACE(rand.replay());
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
    drawGlyph(img, c, upright, Wave{}, InkField::solid(kInk), noGrain);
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
  drawGlyph(blank, 'I', upright, Wave{}, InkField::solid(kInk), any);
  EXPECT_TRUE(inkedPixels(blank, kWhite).size() == 120u * 48u) << "a character outside the alphabet draws nothing";
}

// Every glyph gets its own size, turn, slant and stroke, and each touches or overlaps the last.
TEST(CaptchaRasterTest, GlyphsVaryAndTouch) {
  test::SeededRandom rand(1);  // a count over the draws: on a fixed seed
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
  test::SeededRandom rand(1);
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
  // A whole code is read by chance about once in 60 (51 of 3,000 measured): on random draws 5 of
  // 40 or more came about once in 1,500 runs, so the count is taken on a fixed seed, whose draws
  // the reader reads 1 of (and 80 of 192 characters); a weak captcha is read most of the time.
  EXPECT_LE(captchaRead, 4) << "whole codes read out of " << kTries;
  EXPECT_LT(charsRead * 2, chars) << charsRead << " of " << chars << " characters read";
}

// A reader of the kind that read nearly half of the captchas whose glyphs each had an ink of their
// own, with no learning: split the inked pixels by colour into as many groups as the code has characters
// (seeded with the colour found at each character's place), cut each group to the glyph-wide
// window holding most of it, and match that window against the glyph set as the captcha's own
// code draws it, upright and at a few turns and slants; the groups read left to right.
class ColourSplitReader {
 public:
  ColourSplitReader() {
    for (char c : kCaptchaAlphabet) {
      for (double turn : {-0.15, 0.0, 0.15}) {
        for (double slant : {-0.2, 0.0, 0.2}) {
          RgbaImage img(60, kCaptchaHeight);
          img.fill(kWhite);
          test::ScriptedRandom noGrain(12);
          const GlyphPose pose{.centreX = 30, .centreY = 24, .turn = turn, .slant = slant, .strokeRadius = 0.5};
          drawGlyph(img, c, pose, Wave{}, InkField::solid(kInk), noGrain);
          std::vector<Dot> dots;
          for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
              if (img.at(x, y).r < 128) dots.push_back({x, y, {}});
            }
          }
          templates_.push_back({c, shapeOf(dots, boxOf(dots, 0, img.width()))});
        }
      }
    }
  }

  std::string read(const RgbaImage& img) const {
    const std::size_t n = charsOf(img.width());
    const Colour background = backgroundOf(img);
    // Each pixel as its way from the background: a glyph's edges, the ink blended with the
    // background, lie on the way to the ink.
    std::vector<Dot> dots;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        const Colour c = overWhite(img.at(x, y));
        const Colour away{background[0] - c[0], background[1] - c[1], background[2] - c[2]};
        const double length = std::sqrt(distance(away, {0, 0, 0}));
        if (length >= kInked) dots.push_back({x, y, away});
      }
    }
    if (n == 0 || dots.size() < n * 10) return "";
    const std::vector<std::size_t> group = colourGroups(dots, n, img.width());
    std::vector<std::pair<double, char>> found;
    for (std::size_t k = 0; k < n; ++k) {
      std::vector<Dot> mine;
      for (std::size_t i = 0; i < dots.size(); ++i) {
        if (group[i] == k) mine.push_back(dots[i]);
      }
      mine = withoutSpecks(mine, img.width());
      const Box window = glyphWindow(mine, img.width());
      found.emplace_back((window.left + window.right) / 2.0, bestMatch(mine, window));
    }
    std::sort(found.begin(), found.end());
    std::string code;
    for (const auto& [x, c] : found) code += c;
    return code;
  }

 private:
  static constexpr int kCellsX = 10, kCellsY = 14, kGlyphWindow = 24;
  static constexpr double kInked = 130;
  static constexpr std::size_t kSpeck = 12;
  using Shape = std::array<double, kCellsX * kCellsY>;
  using Colour = std::array<double, 3>;
  struct Dot {
    int x, y;
    Colour colour;
  };
  struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
  };

  static std::size_t charsOf(int width) {
    for (std::size_t n : {4u, 5u, 6u}) {
      if (captchaWidth(n) == width) return n;
    }
    return 0;
  }
  static Colour overWhite(Rgba p) {
    const double a = p.a / 255.0;
    return {p.r * a + 255 * (1 - a), p.g * a + 255 * (1 - a), p.b * a + 255 * (1 - a)};
  }
  // The median of each channel over the light pixels.
  static Colour backgroundOf(const RgbaImage& img) {
    std::array<std::vector<double>, 3> channels;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        const Colour c = overWhite(img.at(x, y));
        if (c[0] + c[1] + c[2] < 3 * 220) continue;
        for (int ch = 0; ch < 3; ++ch) channels[ch].push_back(c[ch]);
      }
    }
    Colour out{255, 255, 255};
    for (int ch = 0; ch < 3; ++ch) {
      if (channels[ch].empty()) continue;
      std::nth_element(channels[ch].begin(), channels[ch].begin() + channels[ch].size() / 2, channels[ch].end());
      out[ch] = channels[ch][channels[ch].size() / 2];
    }
    return out;
  }
  static double distance(const Colour& a, const Colour& b) {
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
  }

  // The inks, by k-means over the pixels inside the strokes (where a pixel is all ink), each
  // seeded with the pixels at one character's place; then every pixel goes to the ink it is a
  // blend of with the background.
  static std::vector<std::size_t> colourGroups(const std::vector<Dot>& dots, std::size_t k, int width) {
    std::vector<bool> inked(static_cast<std::size_t>(width) * kCaptchaHeight, false);
    for (const Dot& d : dots) inked[d.y * width + d.x] = true;
    auto isInked = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < width && y < kCaptchaHeight && inked[y * width + x];
    };
    std::vector<const Dot*> core;
    for (const Dot& d : dots) {
      if (isInked(d.x - 1, d.y) && isInked(d.x + 1, d.y) && isInked(d.x, d.y - 1) && isInked(d.x, d.y + 1)) {
        core.push_back(&d);
      }
    }
    if (core.empty()) return std::vector<std::size_t>(dots.size(), 0);
    // Each ink seeded with the middle of one character's place (the code is a centred row).
    std::vector<std::size_t> coreGroup(core.size(), 0);
    const double pitch = 22, first = (width - pitch * static_cast<double>(k)) / 2 + pitch / 2;
    for (std::size_t i = 0; i < core.size(); ++i) {
      const double slot = std::round((core[i]->x - first) / pitch);
      coreGroup[i] = static_cast<std::size_t>(std::clamp(slot, 0.0, static_cast<double>(k - 1)));
    }
    std::vector<Colour> inks(k);
    for (int round = 0; round < 20; ++round) {
      std::vector<std::array<double, 4>> sums(k, {0, 0, 0, 0});
      for (std::size_t i = 0; i < core.size(); ++i) {
        for (int ch = 0; ch < 3; ++ch) sums[coreGroup[i]][ch] += core[i]->colour[ch];
        sums[coreGroup[i]][3] += 1;
      }
      for (std::size_t c = 0; c < k; ++c) {
        if (sums[c][3] > 0) inks[c] = {sums[c][0] / sums[c][3], sums[c][1] / sums[c][3], sums[c][2] / sums[c][3]};
      }
      for (std::size_t i = 0; i < core.size(); ++i) {
        for (std::size_t c = 0; c < k; ++c) {
          if (distance(core[i]->colour, inks[c]) < distance(core[i]->colour, inks[coreGroup[i]])) coreGroup[i] = c;
        }
      }
    }
    std::vector<std::size_t> group(dots.size(), 0);
    for (std::size_t i = 0; i < dots.size(); ++i) {
      for (std::size_t c = 1; c < k; ++c) {
        if (blendDistance(dots[i].colour, inks[c]) < blendDistance(dots[i].colour, inks[group[i]])) group[i] = c;
      }
    }
    return group;
  }
  // How far a colour (away from the background) is from every blend of the ink with it.
  static double blendDistance(const Colour& colour, const Colour& ink) {
    const double squared = distance(ink, {0, 0, 0});
    double t = squared > 0 ? (colour[0] * ink[0] + colour[1] * ink[1] + colour[2] * ink[2]) / squared : 0;
    t = std::clamp(t, 0.0, 1.0);
    return distance(colour, {t * ink[0], t * ink[1], t * ink[2]});
  }

  // The dots without the pieces of fewer than kSpeck dots (8-connected).
  static std::vector<Dot> withoutSpecks(const std::vector<Dot>& dots, int width) {
    std::vector<int> at(static_cast<std::size_t>(width) * kCaptchaHeight, -1);
    for (std::size_t i = 0; i < dots.size(); ++i) at[dots[i].y * width + dots[i].x] = static_cast<int>(i);
    std::vector<bool> seen(dots.size(), false);
    std::vector<Dot> kept;
    for (std::size_t start = 0; start < dots.size(); ++start) {
      if (seen[start]) continue;
      std::vector<std::size_t> piece{start};
      seen[start] = true;
      for (std::size_t next = 0; next < piece.size(); ++next) {
        const Dot& d = dots[piece[next]];
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int x = d.x + dx, y = d.y + dy;
            if (x < 0 || y < 0 || x >= width || y >= kCaptchaHeight) continue;
            const int j = at[y * width + x];
            if (j >= 0 && !seen[j]) seen[j] = true, piece.push_back(static_cast<std::size_t>(j));
          }
        }
      }
      if (piece.size() < kSpeck) continue;
      for (std::size_t i : piece) kept.push_back(dots[i]);
    }
    return kept;
  }

  // The box around the dots in the columns [from, to).
  static Box boxOf(const std::vector<Dot>& dots, int from, int to) {
    Box box{to, kCaptchaHeight, from, 0};
    for (const Dot& d : dots) {
      if (d.x < from || d.x >= to) continue;
      box = {std::min(box.left, d.x), std::min(box.top, d.y), std::max(box.right, d.x), std::max(box.bottom, d.y)};
    }
    if (box.left > box.right) return {from, 0, to - 1, kCaptchaHeight - 1};
    return box;
  }

  // The glyph-wide run of columns holding most of the group: strokes and specks of the same ink
  // elsewhere fall outside it.
  static Box glyphWindow(const std::vector<Dot>& dots, int width) {
    std::vector<int> columns(width, 0);
    for (const Dot& d : dots) ++columns[d.x];
    int best = -1, from = 0;
    for (int x = 0; x + kGlyphWindow <= width; ++x) {
      int sum = 0;
      for (int i = x; i < x + kGlyphWindow; ++i) sum += columns[i];
      if (sum > best) best = sum, from = x;
    }
    return boxOf(dots, from, from + kGlyphWindow);
  }

  // The share of each cell of the box that the dots cover, centred on its mean and scaled to one.
  static Shape shapeOf(const std::vector<Dot>& dots, const Box& box) {
    Shape shape{};
    const double w = box.right - box.left + 1, h = box.bottom - box.top + 1;
    for (const Dot& d : dots) {
      if (d.x < box.left || d.x > box.right || d.y < box.top || d.y > box.bottom) continue;
      const int cx = std::min(kCellsX - 1, static_cast<int>((d.x - box.left) * kCellsX / w));
      const int cy = std::min(kCellsY - 1, static_cast<int>((d.y - box.top) * kCellsY / h));
      shape[cy * kCellsX + cx] += kCellsX * kCellsY / (w * h);
    }
    double mean = 0;
    for (double v : shape) mean += v / shape.size();
    double norm = 0;
    for (double& v : shape) v -= mean, norm += v * v;
    if (norm > 0) {
      for (double& v : shape) v /= std::sqrt(norm);
    }
    return shape;
  }

  char bestMatch(const std::vector<Dot>& dots, const Box& box) const {
    const Shape shape = shapeOf(dots, box);
    double best = -2;
    char found = '?';
    for (const auto& [c, glyph] : templates_) {
      double score = 0;
      for (std::size_t i = 0; i < shape.size(); ++i) score += shape[i] * glyph[i];
      if (score > best) best = score, found = c;
    }
    return found;
  }

  std::vector<std::pair<char, Shape>> templates_;
};

// The code as the captcha drew it while each glyph had an ink of its own (and the strokes across
// the code one of those inks): what the reader read.
RgbaImage ownInkCaptcha(const std::string& code, RandomSource& rand) {
  const int width = captchaWidth(code.size());
  RgbaImage img(width, kCaptchaHeight);
  fillCaptchaBackground(img, rand);
  for (int i = 0; i < 90; ++i) img.set(rand.below(width), rand.below(kCaptchaHeight), randSoftColor(rand));
  const std::vector<GlyphPose> poses = randomGlyphPoses(code.size(), width, rand);
  const Wave wave = randomWave(rand);
  std::vector<Rgba> inks;
  for (std::size_t i = 0; i < code.size(); ++i) {
    inks.push_back(randColor(rand, 140));
    drawGlyph(img, code[i], poses[i], wave, InkField::solid(inks.back()), rand);
  }
  drawInkNoise(img, InkField::solid(inks[rand.below(inks.size())]), rand);
  return img;
}

// A reader of the kind that read nearly half of the captchas while each glyph had an ink of its
// own reads at most one in ten of them now.
TEST(CaptchaRasterTest, ColourDoesNotSplitTheCode) {
  const ColourSplitReader reader;
  test::SeededRandom rand(1);  // counts over the draws: on a fixed seed
  constexpr int kTries = 400;
  int ownInksRead = 0, captchasRead = 0;
  for (int i = 0; i < kTries; ++i) {
    std::string code;
    for (uint32_t n = 4 + rand.below(3); n > 0; --n) code += kCaptchaAlphabet[rand.below(31)];
    ownInksRead += reader.read(ownInkCaptcha(code, rand)) == code;
    captchasRead += reader.read(drawCaptcha(code, rand)) == code;
  }
  EXPECT_GT(ownInksRead, kTries / 10) << "the reader reads glyphs that each have an ink of their own";
  EXPECT_LE(captchasRead, kTries / 10) << "whole codes read out of " << kTries;
}

// The strokes and dots across the code are as dark as the glyphs, so no brightness threshold
// keeps the glyphs and drops them.
TEST(CaptchaRasterTest, NoiseTakesTheGlyphsColours) {
  const Rgba ink{30, 60, 120, 255};
  RgbaImage img(170, kCaptchaHeight);
  img.fill(kWhite);
  test::SeededRandom rand(1);  // a count over the draws: on a fixed seed
  drawInkNoise(img, InkField::solid(ink), rand);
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
    test::SeededRandom rand = test::SeededRandom::ofRun();
    SCOPED_TRACE(rand.replay());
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
