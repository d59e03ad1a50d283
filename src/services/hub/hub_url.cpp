/*
 * Builds hub addresses from a base and a set of parameters. The base is the first non-empty one of
 * three sources, each stripped of trailing slashes so that joining adds exactly one.
 * officialHubAPIURL puts the path behind it and passes keys and values through queryEscape.
 */
#include "services/hub/hub_url.h"

#include "core/brand/brand_texts.h"
#include "core/config/official_brand.h"
#include "platform/base/utf8.h"

namespace vt::services {

using namespace vt::core;

namespace {

// A value made only of slashes becomes empty, so HubBaseURL moves on to its next source.
std::string withoutTrailingSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string HubBaseURL(const Config* config) {
  if (config) {
    std::string configured = withoutTrailingSlash(std::string(utf8::trimSpace(config->app.officialHubURL)));
    if (!configured.empty()) return configured;
  }
  std::string official = withoutTrailingSlash(OfficialHubURL());
  if (!official.empty()) return official;
  return withoutTrailingSlash(GetBrandURL());
}

std::string queryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so a byte above 127 gives a valid table index: "é" in UTF-8 is C3 A9 and becomes
  // "%C3%A9".
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string officialHubAPIURL(const Config* config, std::string_view path,
                              const std::map<std::string, std::string>& params) {
  std::string_view p = utf8::trimSpace(path);
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  std::string url = HubBaseURL(config) + "/" + std::string(p);
  std::string query;
  for (const auto& [key, value] : params) {  // std::map keeps keys in byte order
    // Trimming only decides whether a pair is skipped; a kept value is escaped with its blanks, so
    // " a" is sent as "+a".
    if (utf8::trimSpace(key).empty() || utf8::trimSpace(value).empty()) continue;
    if (!query.empty()) query += '&';
    query += queryEscape(key) + "=" + queryEscape(value);
  }
  if (!query.empty()) url += "?" + query;
  return url;
}

}  // namespace vt::services
