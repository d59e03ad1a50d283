/*
 * Decodes and encodes UTF-8 and builds counting, cutting and trimming on top. decode() is the one
 * place that judges validity: the other functions step through text by the size it returns, which
 * is at least 1 for non-empty input, so their loops end even on broken bytes. append() is its
 * counterpart for writing, and the functions that return views point into the caller's text.
 */
#include "platform/base/utf8.h"

namespace vt::utf8 {

namespace {
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

Decoded decode(std::string_view s) {
  if (s.empty()) return {kReplacement, 0};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};

  std::size_t len;
  char32_t r;
  // The smallest code point that needs this length. Bytes C0 80 would decode to 0, below 0x80, and
  // are refused as overlong.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, r = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, r = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  // A sequence cut short uses up only its first byte, so the bytes after it are decoded on their
  // own.
  if (s.size() < len) return {kReplacement, 1};
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!isContinuation(b)) return {kReplacement, 1};
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
    // 0x20AC.
    r = (r << 6) | (b & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {kReplacement, 1};
  return {r, len};
}

void append(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacement;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string encode(char32_t r) {
  std::string out;
  append(out, r);
  return out;
}

std::vector<char32_t> toRunes(std::string_view s) {
  std::vector<char32_t> runes;
  // The byte count is an upper bound, since each code point takes at least one byte.
  runes.reserve(s.size());
  while (!s.empty()) {
    const Decoded d = decode(s);
    runes.push_back(d.rune);
    s.remove_prefix(d.size);
  }
  return runes;
}

std::string fromRunes(std::span<const char32_t> runes) {
  std::string out;
  // One byte per code point is a minimum; the string grows for non-ASCII text.
  out.reserve(runes.size());
  for (char32_t r : runes) append(out, r);
  return out;
}

bool valid(std::string_view s) {
  while (!s.empty()) {
    const Decoded d = decode(s);
    // U+FFFD itself is valid when spelt out in three bytes.
    if (d.rune == kReplacement && d.size == 1) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

std::size_t runeCount(std::string_view s) {
  std::size_t n = 0;
  for (; !s.empty(); ++n) s.remove_prefix(decode(s).size);
  return n;
}

std::string_view truncateRunes(std::string_view s, std::size_t n) {
  std::size_t bytes = 0;
  // Stops at the end of the text as well, so an n above the number of code points returns all of
  // s.
  for (std::size_t i = 0; i < n && bytes < s.size(); ++i) bytes += decode(s.substr(bytes)).size;
  return s.substr(0, bytes);
}

bool isSpace(char32_t r) {
  switch (r) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    const Decoded d = decode(s);
    if (!isSpace(d.rune)) break;
    s.remove_prefix(d.size);
  }
  // Walk back to the start of the last code point: at most three continuation bytes.
  while (!s.empty()) {
    // For text ending in U+3000 (E3 80 80), start moves back two bytes to E3, and the decoded size
    // of 3 matches the tail, so the space is removed whole.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && isContinuation(static_cast<unsigned char>(s[start]))) --start;
    const Decoded d = decode(s.substr(start));
    if (d.size != s.size() - start) {
      // The tail is not one whole code point, so its last byte is an invalid byte: not space.
      break;
    }
    if (!isSpace(d.rune)) break;
    s.remove_suffix(d.size);
  }
  return s;
}

std::string truncateRunesIntro(std::string_view s, long long n) {
  s = trimSpace(s);
  // Checked before the casts below, which would turn a negative n into a huge count.
  if (n < 1 || s.empty()) return "";
  if (runeCount(s) <= static_cast<std::size_t>(n)) return std::string(s);
  // The ellipsis comes on top of the n code points: "abcdef" with n = 3 gives "abc…".
  return std::string(truncateRunes(s, static_cast<std::size_t>(n))) + "…";
}

std::string trimmedCopy(std::string_view s) { return std::string(trimSpace(s)); }

}  // namespace vt::utf8
