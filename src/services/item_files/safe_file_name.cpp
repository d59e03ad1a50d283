/*
 * Reduces a client's file name to something that can be stored: the last path element under either
 * slash style, without control bytes, shortened by characters rather than bytes. Names that come
 * out empty fall back to a fixed one.
 */
#include "services/item_files/safe_file_name.h"

#include <vector>

#include "platform/base/utf8.h"

namespace vt::services {

namespace {

constexpr std::size_t kMaxFileNameRunes = 200;

}  // namespace

std::string safeOriginalFilename(std::string_view name) {
  std::string path(utf8::trimSpace(name));
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string base;
  if (path.empty()) {
    base = ".";
  } else if (path == "/") {
    base = "/";
  } else {
    std::size_t slash = path.rfind('/');
    base = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  if (base == "." || base == "/") return "download.bin";

  std::string cleaned;
  for (char c : base) {
    // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would be
    // negative there, count as below 32 and be dropped.
    if (c != '/' && c != '\\' && static_cast<unsigned char>(c) >= 32) cleaned += c;
  }
  cleaned = std::string(utf8::trimSpace(cleaned));
  if (cleaned.empty()) return "download.bin";

  std::vector<char32_t> runes = utf8::toRunes(cleaned);
  if (runes.size() <= kMaxFileNameRunes) return cleaned;
  std::size_t dot = cleaned.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : cleaned.substr(dot);
  std::string stem = dot == std::string::npos ? cleaned : cleaned.substr(0, dot);
  // Signed arithmetic, so a long extension gives a negative number instead of wrapping. With
  // ".pdf" 196 characters of the stem stay.
  const long keep = static_cast<long>(kMaxFileNameRunes) - static_cast<long>(utf8::runeCount(extension));
  if (keep <= 0) return "file" + extension;
  return std::string(utf8::truncateRunes(stem, static_cast<std::size_t>(keep))) + extension;
}

}  // namespace vt::services
