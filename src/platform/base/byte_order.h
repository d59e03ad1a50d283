/*
 * Assembles unsigned integers from consecutive bytes without checking bounds, so the caller must
 * ensure that every byte read from `at` on exists.
 */
#pragma once
// Fixed-width integers read from bytes of a known order.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vt {

inline unsigned le16At(std::string_view d, std::size_t at) {
  // The uint8_t cast stops a negative char from sign-extending into the higher bits.
  return unsigned(uint8_t(d[at])) | (unsigned(uint8_t(d[at + 1])) << 8);
}
inline unsigned be16At(std::string_view d, std::size_t at) {
  return (unsigned(uint8_t(d[at])) << 8) | uint8_t(d[at + 1]);
}
inline uint32_t be32At(std::string_view d, std::size_t at) {
  return (uint32_t(uint8_t(d[at])) << 24) | (uint32_t(uint8_t(d[at + 1])) << 16) | (uint32_t(uint8_t(d[at + 2])) << 8) |
         uint32_t(uint8_t(d[at + 3]));
}

}  // namespace vt
