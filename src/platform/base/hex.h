#pragma once
// Lower-case hexadecimal of bytes (digests, random tokens).
#include <cstddef>
#include <string>

namespace vt {

inline std::string hexLower(const unsigned char* bytes, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

}  // namespace vt
