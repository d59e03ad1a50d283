#pragma once
// The captcha picture: a light background with soft dots and lines, the code drawn as rounded
// strokes through the cells of its 5 x 7 glyphs, each glyph scaled, turned, slanted and thickened
// at random, packed so that neighbours touch, the whole picture waved, and strokes, dots and
// grain in the glyphs' ink laid across it. A reader that matches cells against the glyph table
// finds no grid to match, one that groups pixels by colour finds stripes across every glyph
// rather than the glyphs; a person reads the letters.
#include <string>
#include <string_view>
#include <vector>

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

// The one ink of the code, glyphs and the strokes across them alike: two dark colours mixed along
// stripes a few pixels wide that slant across the whole picture, so that every glyph holds every
// shade and no colour belongs to one glyph.
struct InkField {
  Rgba first, second;
  double stepX = 0, stepY = 0;  // radians of the mix per pixel across and down
  double phase = 0;
  static InkField solid(Rgba ink) { return {ink, ink}; }
  Rgba at(double x, double y) const;
};
InkField randomInkField(RandomSource& rand);

// Where and how one glyph is drawn: its centre in pixels, pixels per cell across and down, the
// turn (radians, clockwise), the slant (x moves by slant times y, in cells) and the half-width
// of its strokes in cells.
struct GlyphPose {
  double centreX = 0, centreY = 0;
  double cellWidth = 4, cellHeight = 4;
  double turn = 0;
  double slant = 0;
  double strokeRadius = 0.6;
};

// A sine wave moving every sample of the picture: x by amplitudeX * sin(y * frequencyY + phaseY),
// y by amplitudeY * sin(x * frequencyX + phaseX). All zero: no wave.
struct Wave {
  double amplitudeX = 0, frequencyY = 0, phaseY = 0;
  double amplitudeY = 0, frequencyX = 0, phaseX = 0;
};

// Poses for a code of n characters on a canvas of the width: random size, turn, slant and
// stroke width each, centred as a row whose neighbours overlap.
std::vector<GlyphPose> randomGlyphPoses(size_t n, int width, RandomSource& rand);
Wave randomWave(RandomSource& rand);

// Draws one character of the captcha alphabet in its pose, waved, blended over what is there by
// how much of each pixel the strokes cover; the ink varies a little from pixel to pixel. A
// character outside the alphabet draws nothing.
void drawGlyph(RgbaImage& img, char c, const GlyphPose& pose, const Wave& wave, const InkField& ink,
               RandomSource& rand);

// Strokes across the whole picture, crossing the glyphs, and dots, in the ink.
void drawInkNoise(RgbaImage& img, const InkField& ink, RandomSource& rand);

RgbaImage drawCaptcha(std::string_view code, RandomSource& rand);
Result<std::string> renderCaptchaPNG(std::string_view code, RandomSource& rand);

}  // namespace vt::image
