#include "platform/image/captcha_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/image/captcha_glyphs.h"

namespace vt::image {

namespace {

constexpr int kNoiseDots = 90;
constexpr int kGlyphPitch = 26;
constexpr int kDarkLimit = 140;
// At most about 13 degrees either way: still upright to a reader.
constexpr double kMaxTurn = 0.22;
constexpr double kMaxSlant = 0.25;
constexpr double kTurn = 6.283185307179586;

uint8_t channel(uint32_t v) { return static_cast<uint8_t>(std::min<uint32_t>(v, 255)); }

int randInt(RandomSource& rand, int n) { return static_cast<int>(rand.below(static_cast<uint32_t>(n))); }

// Uniform in [lo, hi], in steps of a millionth of the range.
double uniform(RandomSource& rand, double lo, double hi) {
  constexpr uint32_t kSteps = 1'000'000;
  return lo + (hi - lo) * rand.below(kSteps + 1) / kSteps;
}

// A segment between two cell centres of a glyph, in cell units (column, row).
struct Stroke {
  double u0, v0, u1, v1;
};

// The glyph as strokes: every set cell joined to its set neighbours to the right and below, and
// diagonally where no square corner joins them already; a lone cell is a dot.
std::vector<Stroke> glyphStrokes(char c) {
  std::vector<Stroke> out;
  const GlyphRows* glyph = captchaGlyph(c);
  if (!glyph) return out;
  auto set = [&](int row, int col) {
    return row >= 0 && row < kGlyphRows && col >= 0 && col < kGlyphColumns && (*glyph)[row][col] == '#';
  };
  for (int row = 0; row < kGlyphRows; ++row) {
    for (int col = 0; col < kGlyphColumns; ++col) {
      if (!set(row, col)) continue;
      const double u = col, v = row;
      out.push_back({u, v, u, v});
      if (set(row, col + 1)) out.push_back({u, v, u + 1, v});
      if (set(row + 1, col)) out.push_back({u, v, u, v + 1});
      if (set(row + 1, col + 1) && !set(row, col + 1) && !set(row + 1, col)) out.push_back({u, v, u + 1, v + 1});
      if (set(row + 1, col - 1) && !set(row, col - 1) && !set(row + 1, col)) out.push_back({u, v, u - 1, v + 1});
    }
  }
  return out;
}

double distanceToStrokes(const std::vector<Stroke>& strokes, double u, double v) {
  double best = 1e9;
  for (const Stroke& s : strokes) {
    const double du = s.u1 - s.u0, dv = s.v1 - s.v0;
    const double length = du * du + dv * dv;
    const double t = length > 0 ? std::clamp(((u - s.u0) * du + (v - s.v0) * dv) / length, 0.0, 1.0) : 0.0;
    const double eu = u - (s.u0 + t * du), ev = v - (s.v0 + t * dv);
    best = std::min(best, eu * eu + ev * ev);
  }
  return std::sqrt(best);
}

// The ink a little lighter or darker, channel by channel: no two stroke pixels need to match.
Rgba grained(Rgba ink, RandomSource& rand) {
  auto vary = [&](uint8_t v) { return static_cast<uint8_t>(std::clamp(int{v} + randInt(rand, 25) - 12, 0, 255)); };
  return {vary(ink.r), vary(ink.g), vary(ink.b), 255};
}

// Mixes the colour into the pixel by the share of it covered.
void blend(RgbaImage& img, int x, int y, Rgba ink, double cover) {
  const Rgba under = img.at(x, y);
  auto mix = [cover](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a * (1 - cover) + b * cover)); };
  img.set(x, y, {mix(under.r, ink.r), mix(under.g, ink.g), mix(under.b, ink.b), 255});
}

// A colour within 50 of the given one in each channel and as dark; the colour itself when 40
// tries find none.
Rgba shadeOf(Rgba colour, RandomSource& rand) {
  auto near = [&](uint8_t v) { return std::clamp(int{v} + randInt(rand, 101) - 50, 15, 194); };
  for (int i = 0; i < 40; ++i) {
    const int r = near(colour.r), g = near(colour.g), b = near(colour.b);
    if ((3 * r + 6 * g + b) / 10 <= kDarkLimit)
      return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255};
  }
  return colour;
}

}  // namespace

int captchaWidth(size_t chars) { return std::max(static_cast<int>(chars) * kGlyphPitch + 14, 120); }

Rgba InkField::at(double x, double y) const {
  const double share = 0.5 + 0.5 * std::sin(x * stepX + y * stepY + phase);
  auto mix = [share](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * share)); };
  return {mix(first.r, second.r), mix(first.g, second.g), mix(first.b, second.b), 255};
}

InkField randomInkField(RandomSource& rand) {
  // Stripes 9 to 15 pixels apart, a glyph's width holding about two of them, slanting 20 to 70
  // degrees either way: no column or row of the picture is one colour. The second colour is a
  // shade of the first, so that the stripes do not cut the letters apart for the eye.
  const double step = kTurn / uniform(rand, 9, 15);
  const double angle = uniform(rand, 0.35, 1.22) * (rand.below(2) ? 1 : -1);
  const Rgba first = randColor(rand, kDarkLimit);
  return {.first = first,
          .second = shadeOf(first, rand),
          .stepX = step * std::cos(angle),
          .stepY = step * std::sin(angle),
          .phase = uniform(rand, 0, kTurn)};
}

Rgba randSoftColor(RandomSource& rand) {
  uint32_t r = 80 + rand.below(120);
  uint32_t g = 80 + rand.below(120);
  uint32_t b = 80 + rand.below(120);
  uint32_t a = 60 + rand.below(100);
  return {channel(r), channel(g), channel(b), channel(a)};
}

Rgba randColor(RandomSource& rand, int limit) {
  for (int i = 0; i < 40; ++i) {
    uint32_t r = 15 + rand.below(180);
    uint32_t g = 15 + rand.below(180);
    uint32_t b = 15 + rand.below(180);
    if (static_cast<int>((3 * r + 6 * g + b) / 10) <= limit) return {channel(r), channel(g), channel(b), 255};
  }
  return {30, 64, 175, 255};
}

void fillCaptchaBackground(RgbaImage& img, RandomSource& rand) {
  uint32_t r = 235 + rand.below(20);
  uint32_t g = 235 + rand.below(20);
  uint32_t b = 240 + rand.below(20);
  img.fill({channel(r), channel(g), channel(b), 255});
}

void drawLine(RgbaImage& img, int x0, int y0, int x1, int y1, Rgba c) {
  const int dx = std::abs(x1 - x0);
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    img.set(x0, y0, c);
    if (x0 == x1 && y0 == y1) return;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

std::vector<GlyphPose> randomGlyphPoses(size_t n, int width, RandomSource& rand) {
  std::vector<GlyphPose> poses(n);
  std::vector<double> widths(n);
  for (size_t i = 0; i < n; ++i) {
    GlyphPose& p = poses[i];
    p.cellWidth = uniform(rand, 3.6, 5.0);
    p.cellHeight = uniform(rand, 3.5, 4.5);
    p.turn = uniform(rand, -kMaxTurn, kMaxTurn);
    p.slant = uniform(rand, -kMaxSlant, kMaxSlant);
    p.strokeRadius = uniform(rand, 0.45, 0.62);
    p.centreY = kCaptchaHeight / 2.0 + uniform(rand, -4, 4);
    widths[i] = (kGlyphColumns - 1 + 2 * p.strokeRadius) * p.cellWidth;
  }
  // Each centre is less than the two half widths from the last: neighbours touch or overlap a
  // little, so no column of blank pixels splits the code into its characters.
  double span = n ? (widths.front() + widths.back()) / 2 : 0;
  std::vector<double> advances(n, 0);
  for (size_t i = 1; i < n; ++i) {
    advances[i] = (widths[i - 1] + widths[i]) / 2 * uniform(rand, 0.95, 0.995);
    span += advances[i];
  }
  double x = std::max(2.0, (width - span) / 2 + uniform(rand, -3, 3)) + (n ? widths.front() / 2 : 0);
  for (size_t i = 0; i < n; ++i) {
    x += advances[i];
    poses[i].centreX = x;
  }
  return poses;
}

Wave randomWave(RandomSource& rand) {
  return {.amplitudeX = uniform(rand, 0.8, 2.0),
          .frequencyY = kTurn / uniform(rand, 28, 48),
          .phaseY = uniform(rand, 0, kTurn),
          .amplitudeY = uniform(rand, 1.0, 2.6),
          .frequencyX = kTurn / uniform(rand, 40, 80),
          .phaseX = uniform(rand, 0, kTurn)};
}

void drawGlyph(RgbaImage& img, char c, const GlyphPose& pose, const Wave& wave, const InkField& ink,
               RandomSource& rand) {
  const std::vector<Stroke> strokes = glyphStrokes(c);
  if (strokes.empty()) return;
  const double cosTurn = std::cos(pose.turn);
  const double sinTurn = std::sin(pose.turn);
  const double pixelsPerCell = (pose.cellWidth + pose.cellHeight) / 2;
  const double reach = (kGlyphRows / 2.0 + 1.5) * std::max(pose.cellWidth, pose.cellHeight) +
                       std::abs(wave.amplitudeX) + std::abs(wave.amplitudeY);
  const int left = std::max(0, static_cast<int>(pose.centreX - reach));
  const int right = std::min(img.width() - 1, static_cast<int>(pose.centreX + reach));
  const int top = std::max(0, static_cast<int>(pose.centreY - reach));
  const int bottom = std::min(img.height() - 1, static_cast<int>(pose.centreY + reach));
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const double sx = x + 0.5 + wave.amplitudeX * std::sin((y + 0.5) * wave.frequencyY + wave.phaseY);
      const double sy = y + 0.5 + wave.amplitudeY * std::sin((x + 0.5) * wave.frequencyX + wave.phaseX);
      const double dx = sx - pose.centreX;
      const double dy = sy - pose.centreY;
      const double v = (-dx * sinTurn + dy * cosTurn) / pose.cellHeight;
      const double u = (dx * cosTurn + dy * sinTurn) / pose.cellWidth - pose.slant * v;
      // Beyond a cell and a half around the glyph no stroke reaches.
      if (std::abs(u) > kGlyphColumns / 2.0 + 1 || std::abs(v) > kGlyphRows / 2.0 + 1) continue;
      const double distance = distanceToStrokes(strokes, u + (kGlyphColumns - 1) / 2.0, v + (kGlyphRows - 1) / 2.0);
      const double cover = std::clamp(0.5 - (distance - pose.strokeRadius) * pixelsPerCell, 0.0, 1.0);
      if (cover > 0) blend(img, x, y, grained(ink.at(x, y), rand), cover);
    }
  }
}

void drawInkNoise(RgbaImage& img, const InkField& ink, RandomSource& rand) {
  // Curves that cross the whole code, as thick as thin strokes.
  for (int n = 2; n > 0; --n) {
    const double middle = uniform(rand, 14, 34);
    const double amplitude = uniform(rand, 4, 10);
    const double frequency = kTurn / uniform(rand, 50, 110);
    const double phase = uniform(rand, 0, kTurn);
    const double radius = uniform(rand, 0.6, 1.0);
    for (int x = 0; x < img.width(); ++x) {
      const double centre = middle + amplitude * std::sin((x + 0.5) * frequency + phase);
      for (int y = static_cast<int>(centre - radius - 1); y <= static_cast<int>(centre + radius + 1); ++y) {
        const double cover = std::clamp(radius + 0.5 - std::abs(y + 0.5 - centre), 0.0, 1.0);
        if (cover > 0 && img.contains(x, y)) blend(img, x, y, grained(ink.at(x, y), rand), cover);
      }
    }
  }
  // Specks as dark as the glyphs.
  for (int n = 35 + randInt(rand, 20); n > 0; --n) {
    const double cx = uniform(rand, 0, img.width());
    const double cy = uniform(rand, 0, img.height());
    const double radius = uniform(rand, 0.5, 1.0);
    for (int y = static_cast<int>(cy - radius - 1); y <= static_cast<int>(cy + radius + 1); ++y) {
      for (int x = static_cast<int>(cx - radius - 1); x <= static_cast<int>(cx + radius + 1); ++x) {
        const double cover = std::clamp(radius + 0.5 - std::hypot(x + 0.5 - cx, y + 0.5 - cy), 0.0, 1.0);
        if (cover > 0 && img.contains(x, y)) blend(img, x, y, grained(ink.at(x, y), rand), cover);
      }
    }
  }
}

RgbaImage drawCaptcha(std::string_view code, RandomSource& rand) {
  const int width = captchaWidth(code.size());
  RgbaImage img(width, kCaptchaHeight);
  fillCaptchaBackground(img, rand);
  for (int i = 0; i < kNoiseDots; ++i) {
    int x = randInt(rand, width);
    int y = randInt(rand, kCaptchaHeight);
    img.set(x, y, randSoftColor(rand));
  }
  for (int lines = 3 + randInt(rand, 3); lines > 0; --lines) {
    int xa = randInt(rand, width), ya = randInt(rand, kCaptchaHeight);
    int xb = randInt(rand, width), yb = randInt(rand, kCaptchaHeight);
    drawLine(img, xa, ya, xb, yb, randSoftColor(rand));
  }
  const std::vector<GlyphPose> poses = randomGlyphPoses(code.size(), width, rand);
  const Wave wave = randomWave(rand);
  const InkField ink = randomInkField(rand);
  for (size_t i = 0; i < code.size(); ++i) drawGlyph(img, code[i], poses[i], wave, ink, rand);
  drawInkNoise(img, ink, rand);
  return img;
}

Result<std::string> renderCaptchaPNG(std::string_view code, RandomSource& rand) {
  return encodePng(drawCaptcha(code, rand));
}

}  // namespace vt::image
