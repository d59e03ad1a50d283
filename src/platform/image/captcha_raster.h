#pragma once
// The noisy captcha picture: light background, soft dots and lines, the code in dark blocky
// glyphs.
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/random_source.h"
#include "platform/image/png_raster.h"

namespace vt::image {

inline constexpr int kCaptchaHeight = 48;

// 26 pixels per character plus margins, never below 120.
int captchaWidth(size_t chars);

Rgba randSoftColor(RandomSource& rand);
// A random colour whose brightness (3R + 6G + B) / 10 is at most limit; a fixed dark blue when
// 40 tries find none.
Rgba randColor(RandomSource& rand, int limit);

void fillCaptchaBackground(RgbaImage& img, RandomSource& rand);
// Bresenham's line, both end points included.
void drawLine(RgbaImage& img, int x0, int y0, int x1, int y1, Rgba c);
// Each character as 4 x 4 pixel cells, 26 pixels apart, centred, jittered down by up to 4.
void drawGlyphs(RgbaImage& img, std::string_view code, RandomSource& rand);

RgbaImage drawCaptcha(std::string_view code, RandomSource& rand);
Result<std::string> renderCaptchaPNG(std::string_view code, RandomSource& rand);

}  // namespace vt::image
