#include "core/web/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "platform/base/utf8.h"

namespace vt::core {

namespace {

struct Address {
  std::array<uint8_t, 16> bytes{};
  bool v4 = false;
};

// IPv4 sits in the last four bytes; an IPv4-mapped IPv6 address reads as the IPv4 one.
std::optional<Address> parseAddress(std::string_view text) {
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

// "192.0.2.7", "192.0.2.7:443", "[2001:db8::1]:443" or "2001:db8::1": the address, else nothing.
std::optional<std::string> addressOf(std::string_view entry) {
  entry = utf8::trimSpace(entry);
  if (parseAddress(entry)) return std::string(entry);
  std::string host = peerHost(entry);
  if (host != entry && parseAddress(host)) return host;
  return std::nullopt;
}

// Every X-Forwarded-For line, in order, as one list of entries.
std::vector<std::string_view> forwardedEntries(const std::vector<std::string>& lines) {
  std::vector<std::string_view> entries;
  for (const std::string& line : lines) {
    std::string_view rest = line;
    while (true) {
      const std::size_t comma = rest.find(',');
      entries.push_back(utf8::trimSpace(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return entries;
}

}  // namespace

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
  if (rest == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (address->bytes[static_cast<std::size_t>(whole)] & mask) == (bytes_[static_cast<std::size_t>(whole)] & mask);
}

ForwardingTrust ForwardingTrust::of(const Config* config) {
  ForwardingTrust trust;
  if (!config || !config->app.trustForwardedHost) return trust;
  trust.enabled_ = true;
  for (const std::string& entry : config->app.trustedProxies) {
    if (auto range = AddressRange::parse(entry)) trust.proxies_.push_back(*range);
  }
  return trust;
}

bool ForwardingTrust::trustsPeer(std::string_view peer) const {
  if (!enabled_) return false;
  if (proxies_.empty()) return true;
  return std::any_of(proxies_.begin(), proxies_.end(), [peer](const AddressRange& r) { return r.contains(peer); });
}

std::string ForwardingTrust::clientAddress(std::string_view peer, const http::Headers& headers) const {
  if (!trustsPeer(peer)) return std::string(peer);
  const std::vector<std::string> lines = headers.values("X-Forwarded-For");
  const std::vector<std::string_view> entries = forwardedEntries(lines);
  if (entries.empty() || (entries.size() == 1 && entries.front().empty())) {
    const std::string realIP = headers.get("X-Real-IP");
    return addressOf(realIP).value_or(std::string(peer));
  }
  // Right to left: each trusted proxy names the hop before it; the first hop that is none of
  // them is the client. Without a list only the one proxy in front is trusted.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    std::optional<std::string> address = addressOf(*it);
    if (!address) return std::string(peer);
    const bool proxy =
        !proxies_.empty() && std::next(it) != entries.rend() &&
        std::any_of(proxies_.begin(), proxies_.end(), [&](const AddressRange& r) { return r.contains(*address); });
    if (!proxy) return *address;
  }
  return std::string(peer);
}

std::string peerHost(std::string_view hp) {
  hp = utf8::trimSpace(hp);
  const std::size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos) return std::string(hp);
  std::string_view host;
  if (hp.starts_with('[')) {
    const std::size_t close = hp.find(']');
    if (close == std::string_view::npos || close + 1 != colon) return std::string(hp);
    host = hp.substr(1, close - 1);
  } else {
    host = hp.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return std::string(hp);  // a bare IPv6 address
  }
  return std::string(host);
}

std::string getClientIP(const http::Request& req, const Config* config) {
  return ForwardingTrust::of(config).clientAddress(peerHost(req.remoteAddr), req.headers);
}

}  // namespace vt::core
