/*
 * Joins a public base and an object key into a URL, or gives an empty string when either has
 * nothing left after trimming.
 */
#include "services/storage/r2_public_url.h"

#include "platform/base/ascii.h"
#include "platform/base/percent_encode.h"
#include "platform/base/utf8.h"

namespace vt::services {

namespace {

// Bytes that may stand unescaped in a path segment; the slash is not among them because the caller
// allows it as the separator.
bool keptInSegment(unsigned char c) {
  if (isAsciiAlnum(static_cast<char>(c))) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ':':
    case '=':
    case '@':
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

  std::string url(base);
  url += '/';
  // The key "/a b/c.png/" is appended as a%20b/c.png.
  appendPercentEncoded(url, key, [](unsigned char c) { return c == '/' || keptInSegment(c); });
  return url;
}

}  // namespace vt::services
