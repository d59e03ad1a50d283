/*
 * Masks IP addresses and web addresses while leaving enough to recognise them. MaskDisplayURL
 * splits a URL into scheme, host and port, has maskURLHost shorten the host, and reduces path,
 * query and fragment to one marker. maskURLHost sends dotted numbers to MaskIP and shortens other
 * names label by label. Text that fits no expected shape falls back to MaskText.
 */
#include <algorithm>

#include "core/masks/masks.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string MaskIP(std::string_view text) {
  const std::string_view ip = utf8::trimSpace(text);
  if (ip.empty()) return "";
  // Colons without dots are read as IPv6 and the first two groups are kept: "a:b:c:d" gives
  // "a:b:****", and "a::b" gives "a::****" because its second group is empty.
  if (ip.find(':') != std::string_view::npos && ip.find('.') == std::string_view::npos) {
    const std::size_t first = ip.find(':');
    const std::string_view second = ip.substr(first + 1);
    return std::string(ip.substr(0, first)) + ":" + std::string(second.substr(0, second.find(':'))) + ":****";
  }
  // Only the dots are counted here, the groups are not checked: "a.b.c.d" gives "a.***.***.d".
  if (std::count(ip.begin(), ip.end(), '.') == 3) {
    return std::string(ip.substr(0, ip.find('.'))) + ".***.***." + std::string(ip.substr(ip.rfind('.') + 1));
  }
  return MaskText(ip);
}

bool netParseIPLite(std::string_view text) {
  if (std::count(text.begin(), text.end(), '.') != 3) return false;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view group = text.substr(0, dot);
    // allDigits is true for an empty group, so emptiness needs its own test.
    if (group.empty() || !allDigits(group)) return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

std::string MaskDisplayURL(std::string_view text) {
  const std::string_view url = utf8::trimSpace(text);
  if (url.empty()) return "";

  std::string scheme;
  std::string_view rest = url;
  if (const std::size_t sep = url.find("://"); sep != std::string_view::npos) {
    scheme = lowerAscii(url.substr(0, sep));
    rest = url.substr(sep + 3);
  }

  std::string_view host = rest;
  bool hasPath = false;
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    host = rest.substr(0, slash);
    // A lone trailing slash does not count as a path and adds no marker.
    hasPath = slash + 1 < rest.size();
  }
  // A query or fragment can follow the host without a slash, so it is cut off here.
  host = utf8::trimSpace(host.substr(0, host.find_first_of("?#")));
  if (host.empty()) return MaskText(url);

  std::string_view port;
  if (const std::size_t bracket = host.rfind(']'); bracket != std::string_view::npos) {
    // Colons inside brackets belong to the address, so a port is recognised only right after the
    // closing bracket. The port view keeps its colon and is appended unchanged.
    if (bracket + 1 < host.size() && host[bracket + 1] == ':') {
      port = host.substr(bracket + 1);
      host = host.substr(0, bracket + 1);
    }
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }

  std::string out;
  if (!scheme.empty()) out += scheme + "://";
  out += maskURLHost(host);
  out += port;
  // Tests rest, not host, because host has already lost its query and fragment.
  if (hasPath || rest.find_first_of("?#") != std::string_view::npos) out += "/***";
  return out;
}

std::string maskURLHost(std::string_view host) {
  host = utf8::trimSpace(host);
  if (host.empty()) return "***";
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return "[***]";
  if (netParseIPLite(host)) return MaskIP(host);
  const std::size_t lastDot = host.rfind('.');
  if (lastDot == std::string_view::npos) return maskKeepEnds(host, 2, 0);
  std::string out;
  std::string_view labels = host.substr(0, lastDot);
  while (true) {
    const std::size_t dot = labels.find('.');
    out += maskKeepEnds(labels.substr(0, dot), 2, 0);
    out += '.';
    if (dot == std::string_view::npos) break;
    labels.remove_prefix(dot + 1);
  }
  out += host.substr(lastDot + 1);
  return out;
}

}  // namespace vt::core
