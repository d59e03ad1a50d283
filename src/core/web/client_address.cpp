/*
 * Works out a client's address from the connection's peer and the forwarding headers.
 * ForwardingTrust::of turns the configuration into a list of address ranges, and clientAddress
 * reads the headers only when the peer lies in one of them. getClientIP and clientKey read no
 * header themselves: they take the address already on the request, or the peer's host when there
 * is none.
 */
#include "core/web/client_address.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "platform/base/utf8.h"

namespace vt::core {

namespace {

// Whom an empty app.trusted_proxies trusts: a proxy on this machine.
const std::vector<std::string> kLoopbackRanges = {"127.0.0.0/8", "::1"};

// "192.0.2.7", "192.0.2.7:443", "[2001:db8::1]:443" or "2001:db8::1": the address, else nothing.
std::optional<std::string> addressOf(std::string_view entry) {
  entry = utf8::trimSpace(entry);
  if (http::isIPAddress(entry)) return std::string(entry);
  std::string host = peerHost(entry);
  if (host != entry && http::isIPAddress(host)) return host;
  return std::nullopt;
}

// Every X-Forwarded-For line, in order, as one list of entries.
std::vector<std::string_view> forwardedEntries(const std::vector<std::string>& lines) {
  // The entries are views into `lines`, so the caller has to keep those strings alive while it
  // uses them.
  std::vector<std::string_view> entries;
  for (const std::string& line : lines) {
    std::string_view rest = line;
    while (true) {
      const std::size_t comma = rest.find(',');
      // Empty entries are kept: "a,,b" gives three, the middle one empty.
      entries.push_back(utf8::trimSpace(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return entries;
}

}  // namespace

ForwardingTrust ForwardingTrust::of(const Config* config) {
  ForwardingTrust trust;
  if (!config || !config->app.trustForwardedHost) return trust;
  trust.enabled_ = true;
  // Only an empty list falls back to loopback. When every configured entry fails to parse,
  // proxies_ stays empty and no peer is trusted.
  for (std::string_view entry : config->app.trustedProxies.empty() ? kLoopbackRanges : config->app.trustedProxies) {
    if (auto range = http::AddressRange::parse(entry)) trust.proxies_.push_back(*range);
  }
  return trust;
}

bool ForwardingTrust::trustsPeer(std::string_view peer) const {
  return enabled_ && std::any_of(proxies_.begin(), proxies_.end(),
                                 [peer](const http::AddressRange& r) { return r.contains(peer); });
}

std::string ForwardingTrust::clientAddress(std::string_view peer, const http::Headers& headers) const {
  if (!trustsPeer(peer)) return std::string(peer);
  const std::vector<std::string> lines = headers.values("X-Forwarded-For");
  const std::vector<std::string_view> entries = forwardedEntries(lines);
  // A header that is present but blank counts as absent. An X-Real-IP that is no address leaves
  // the peer as the answer.
  if (entries.empty() || (entries.size() == 1 && entries.front().empty())) {
    const std::string realIP = headers.get("X-Real-IP");
    return addressOf(realIP).value_or(std::string(peer));
  }
  // Right to left: each trusted proxy names the hop before it; the first hop that is none of
  // them is the client.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    std::optional<std::string> address = addressOf(*it);
    if (!address) return std::string(peer);
    // The left-most entry has no hop before it, so it is the answer even when it is a trusted
    // proxy itself.
    const bool proxy = std::next(it) != entries.rend() && trustsPeer(*address);
    if (!proxy) return *address;
  }
  return std::string(peer);
}

std::string forwardingTrustLine(const Config* config) {
  if (!config || !config->app.trustForwardedHost) {
    return "Forwarding headers are believed from no peer: app.trust_forwarded_host is off";
  }
  if (config->app.trustedProxies.empty()) {
    return "Forwarding headers are believed from loopback peers only (127.0.0.0/8, ::1): app.trusted_proxies is "
           "empty";
  }
  std::string named;
  for (const std::string& entry : config->app.trustedProxies) {
    named += named.empty() ? "" : ", ";
    named += utf8::trimSpace(entry);
  }
  return "Forwarding headers are believed from the peers app.trusted_proxies names: " + named;
}

std::string peerHost(std::string_view hp) {
  hp = utf8::trimSpace(hp);
  const std::size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos) return std::string(hp);
  std::string_view host;
  if (hp.starts_with('[')) {
    // In "[2001:db8::1]:443" the last colon directly follows the bracket, so the text between the
    // brackets is the host. In "[2001:db8::1]" the last colon is inside them, so there is no port
    // and the text stays whole.
    const std::size_t close = hp.find(']');
    if (close == std::string_view::npos || close + 1 != colon) return std::string(hp);
    host = hp.substr(1, close - 1);
  } else {
    host = hp.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return std::string(hp);  // a bare IPv6 address
  }
  return std::string(host);
}

std::string getClientIP(const http::Request& req) {
  return req.clientAddress.empty() ? peerHost(req.remoteAddr) : req.clientAddress;
}

std::string clientKey(const http::Request& req) { return http::clientKeyOf(getClientIP(req)); }

}  // namespace vt::core
