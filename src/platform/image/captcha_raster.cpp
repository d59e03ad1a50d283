#include "platform/image/captcha_raster.h"

#include <algorithm>
#include <cstdlib>

#include "platform/image/captcha_glyphs.h"

namespace vt::image {

namespace {

constexpr int kNoiseDots = 90;
constexpr int kGlyphScale = 4;
constexpr int kGlyphOffset = 6;
constexpr int kGlyphPitch = 26;
constexpr int kGlyphTop = 8;
constexpr int kDarkLimit = 140;

uint8_t channel(uint32_t v) { return static_cast<uint8_t>(std::min<uint32_t>(v, 255)); }

int randInt(RandomSource& rand, int n) { return static_cast<int>(rand.below(static_cast<uint32_t>(n))); }

}  // namespace

int captchaWidth(size_t chars) { return std::max(static_cast<int>(chars) * kGlyphPitch + 14, 120); }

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

void drawGlyphs(RgbaImage& img, std::string_view code, RandomSource& rand) {
  const int n = static_cast<int>(code.size());
  const int x0 = (img.width() + kGlyphOffset - kGlyphPitch * n) / 2;
  for (int i = 0; i < n; ++i) {
    Rgba color = randColor(rand, kDarkLimit);
    int jitter = randInt(rand, 5);
    const GlyphRows* glyph = captchaGlyph(code[i]);
    if (!glyph) continue;
    for (int j = 0; j < kGlyphRows; ++j) {
      for (int k = 0; k < kGlyphColumns; ++k) {
        if ((*glyph)[j][k] != '#') continue;
        int left = x0 + kGlyphPitch * i + kGlyphScale * k;
        int top = kGlyphTop + jitter + kGlyphScale * j;
        for (int y = top; y < top + kGlyphScale; ++y) {
          for (int x = left; x < left + kGlyphScale; ++x) img.set(x, y, color);
        }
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
  drawGlyphs(img, code, rand);
  return img;
}

Result<std::string> renderCaptchaPNG(std::string_view code, RandomSource& rand) {
  return encodePng(drawCaptcha(code, rand));
}

}  // namespace vt::image
