/*
 * Parses addresses into one 16-byte layout shared by IPv4 and IPv6, then derives client keys and
 * range matches from those bytes. A range is parsed once into bytes, family and prefix length, and
 * each later check parses the candidate the same way before comparing leading bits.
 */
#include "platform/http/address_range.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/base/utf8.h"

namespace vt::http {

namespace {

struct Address {
  std::array<uint8_t, 16> bytes{};
  bool v4 = false;
};

// IPv4 sits in the last four bytes; an IPv4-mapped IPv6 address reads as the IPv4 one.
std::optional<Address> parseAddress(std::string_view text) {
  // 45 characters is the longest text form of an IPv6 address.
  if (text.empty() || text.size() > 45) return std::nullopt;
  const std::string s(text);
  Address out;
  uint8_t v4[4];
  if (inet_pton(AF_INET, s.c_str(), v4) == 1) {
    out.v4 = true;
    std::memcpy(out.bytes.data() + 12, v4, 4);
    return out;
  }
  if (inet_pton(AF_INET6, s.c_str(), out.bytes.data()) != 1) return std::nullopt;
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  out.v4 = std::memcmp(out.bytes.data(), kMapped, 12) == 0;
  if (out.v4) std::fill(out.bytes.begin(), out.bytes.begin() + 12, uint8_t{0});  // laid out as IPv4 is
  return out;
}

}  // namespace

bool isIPAddress(std::string_view text) { return parseAddress(text).has_value(); }

std::string clientKeyOf(std::string_view address) {
  address = utf8::trimSpace(address);
  // A zone ("fe80::1%eth0") names the link the address was reached on, not another client.
  std::optional<Address> parsed = parseAddress(address.substr(0, address.find('%')));
  // Returned with surrounding space trimmed but any zone still attached.
  if (!parsed) return std::string(address);
  char text[INET6_ADDRSTRLEN];
  if (parsed->v4) return inet_ntop(AF_INET, parsed->bytes.data() + 12, text, sizeof text);
  // Keeps the first 8 bytes, which are the 64 network bits: "2001:db8:1:2:3::9" becomes
  // "2001:db8:1:2::/64".
  std::fill(parsed->bytes.begin() + 8, parsed->bytes.end(), uint8_t{0});
  return std::string(inet_ntop(AF_INET6, parsed->bytes.data(), text, sizeof text)) + "/64";
}

std::optional<AddressRange> AddressRange::parse(std::string_view text) {
  text = utf8::trimSpace(text);
  const std::size_t slash = text.find('/');
  auto address = parseAddress(text.substr(0, slash));
  if (!address) return std::nullopt;
  AddressRange range;
  range.bytes_ = address->bytes;
  range.v4_ = address->v4;
  const int width = address->v4 ? 32 : 128;
  range.prefix_ = width;
  if (slash != std::string_view::npos) {
    const std::string_view bits = text.substr(slash + 1);
    // At most three digits, and nothing else, so stoi below can neither throw nor overflow.
    if (bits.empty() || bits.size() > 3 ||
        !std::all_of(bits.begin(), bits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    range.prefix_ = std::stoi(std::string(bits));
    if (range.prefix_ > width) return std::nullopt;
  }
  if (range.v4_) range.prefix_ += 96;  // the IPv4 bits follow the twelve bytes of the mapping
  return range;
}

bool AddressRange::contains(std::string_view text) const {
  auto address = parseAddress(utf8::trimSpace(text));
  if (!address || address->v4 != v4_) return false;
  const int whole = prefix_ / 8;
  if (std::memcmp(address->bytes.data(), bytes_.data(), static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = prefix_ % 8;
  // Also stops a full 128-bit prefix from reading byte 16, past the end of the array.
  if (rest == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (address->bytes[static_cast<std::size_t>(whole)] & mask) == (bytes_[static_cast<std::size_t>(whole)] & mask);
}

}  // namespace vt::http
