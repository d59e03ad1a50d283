/*
 * Converts between bytes and unpadded URL-safe base64 with a bit accumulator: new bits enter at
 * the low end and complete groups are taken from the top. Decoding looks characters up in a
 * reverse table built at compile time and reports the offset where the input went wrong.
 */
#include "core/refs/base64url.h"

#include <array>
#include <cstdint>

#include "platform/base/format.h"

namespace vt::core::base64url {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int8_t, 256> makeReverse() {
  std::array<int8_t, 256> table{};
  // -1 marks characters outside the alphabet; valid entries are 0 to 63.
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}
constexpr std::array<int8_t, 256> kReverse = makeReverse();

Error illegalAt(std::size_t offset) { return Error{strf("illegal base64 data at input byte %zu", offset)}; }

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  // The exact length, rounded up: 16 bytes need 66 / 3 = 22 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 0x3F];
    }
  }
  // The 2 or 4 bits left over are filled with zeros on the right.
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 0x3F];
  return out;
}

Result<std::string> decode(std::string_view text) {
  // A lone character after the last full quantum carries fewer than 8 bits: no byte fits.
  if (text.size() % 4 == 1) return std::unexpected(illegalAt(text.size() - 1));
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int8_t v = kReverse[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::unexpected(illegalAt(i));
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // The 2 or 4 bits left over must be zero, or several texts would decode to the same bytes. When
  // bits is 0 the mask is 0 and the test passes, also for empty text.
  if ((acc & ((1u << bits) - 1)) != 0) return std::unexpected(illegalAt(text.size() - 1));
  return out;
}

}  // namespace vt::core::base64url
