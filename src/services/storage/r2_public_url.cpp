#include "services/storage/r2_public_url.h"

#include <cctype>

#include "platform/base/utf8.h"

namespace vt {

namespace {

bool keptInSegment(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '-': case '_': case '.': case '~': case '$': case '&': case '+': case ':': case '=': case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string buildR2PublicObjectURL(std::string_view base, std::string_view key) {
  base = utf8::trimSpace(base);
  while (base.ends_with('/')) base.remove_suffix(1);
  key = utf8::trimSpace(key);
  while (key.starts_with('/')) key.remove_prefix(1);
  while (key.ends_with('/')) key.remove_suffix(1);
  if (base.empty() || key.empty()) return "";

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url(base);
  url += '/';
  for (unsigned char c : key) {
    if (c == '/' || keptInSegment(c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

}  // namespace vt
