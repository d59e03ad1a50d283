/*
 * Splits a header value into a lower-cased type and a list of parameters. parseMediaType cuts at
 * the first ';' and then walks the rest with one position that readValue moves past each value, so
 * a ';' inside quotes does not split it.
 */
#include "platform/http/media_type.h"

#include "platform/base/ascii.h"

namespace vt::http {
namespace {

// Reads a parameter value at s[pos]: a quoted string (backslash escapes) or a bare token up to ';'.
std::string readValue(std::string_view s, std::size_t& pos) {
  std::string value;
  if (pos < s.size() && s[pos] == '"') {
    ++pos;
    while (pos < s.size() && s[pos] != '"') {
      // An escaped quote is kept as text instead of ending the value; a backslash that is the last
      // byte stands for itself.
      if (s[pos] == '\\' && pos + 1 < s.size()) ++pos;
      value += s[pos++];
    }
    if (pos < s.size()) ++pos;  // closing quote
    while (pos < s.size() && s[pos] != ';') ++pos;
    return value;
  }
  std::size_t end = s.find(';', pos);
  if (end == std::string_view::npos) end = s.size();
  value = std::string(trimAscii(s.substr(pos, end - pos)));
  pos = end;
  return value;
}

}  // namespace

std::string_view trimAscii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Keys are stored in lower case and compared exactly, so pass a lower-case key. A missing key and
// an empty value both give ""; hasParam tells them apart.
std::string MediaType::param(std::string_view key) const {
  for (const auto& [k, v] : params) {
    if (k == key) return v;
  }
  return {};
}

bool MediaType::hasParam(std::string_view key) const {
  for (const auto& entry : params) {
    if (entry.first == key) return true;
  }
  return false;
}

MediaType parseMediaType(std::string_view header) {
  MediaType mt;
  std::size_t semi = header.find(';');
  mt.type = lowerAscii(trimAscii(header.substr(0, semi)));
  if (semi == std::string_view::npos) return mt;
  std::size_t pos = semi + 1;
  while (pos < header.size()) {
    while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t' || header[pos] == ';')) ++pos;
    std::size_t eq = header.find('=', pos);
    std::size_t nextSemi = header.find(';', pos);
    // A piece without its own '=' is skipped: in "a/b; x; k=v" the ';' after x comes before the
    // '=', so x is dropped and k is read next.
    if (eq == std::string_view::npos || (nextSemi != std::string_view::npos && nextSemi < eq)) {
      pos = nextSemi == std::string_view::npos ? header.size() : nextSemi + 1;
      continue;
    }
    std::string key = lowerAscii(trimAscii(header.substr(pos, eq - pos)));
    pos = eq + 1;
    while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) ++pos;
    std::string value = readValue(header, pos);
    // The first of duplicate keys wins.
    if (!key.empty() && !mt.hasParam(key)) mt.params.emplace_back(std::move(key), std::move(value));
  }
  return mt;
}

}  // namespace vt::http
