#pragma once
// The 5 x 7 bitmaps of the captcha alphabet.
#include <array>
#include <string_view>

namespace vt::image {

inline constexpr std::string_view kCaptchaAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphRows = 7;

// Rows top to bottom, '#' a set cell; null for a character outside the alphabet.
using GlyphRows = std::array<std::string_view, kGlyphRows>;
const GlyphRows* captchaGlyph(char c);

}  // namespace vt::image
