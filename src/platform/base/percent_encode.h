#pragma once
// Percent-encoding with upper-case hex digits, as query strings, signed S3 paths and
// Content-Disposition names use it; each caller says which bytes stay as they are.
#include <string>
#include <string_view>

namespace vt {

// The bytes no URL form ever escapes: A-Z a-z 0-9 - . _ ~
inline bool isUnreservedUrlByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

enum class Space { Escaped, AsPlus };

// Appends s with every byte keep() refuses written as %XX; a space becomes '+' under
// Space::AsPlus (form encoding) unless keep() takes it.
template <class Keep>
void appendPercentEncoded(std::string& out, std::string_view s, Keep keep, Space space = Space::Escaped) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && space == Space::AsPlus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

}  // namespace vt
