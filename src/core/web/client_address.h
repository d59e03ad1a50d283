#pragma once
// Who a request comes from. Behind a reverse proxy the connection's peer is the proxy, and the
// client is the address the proxy appended to X-Forwarded-For; everything left of it the client
// may have written itself. Forwarding headers are believed only from a proxy the site trusts:
// with app.trust_forwarded_host on, a peer named in app.trusted_proxies (addresses or CIDR
// ranges), or any peer while that list is empty.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "platform/http/address_range.h"
#include "platform/http/request.h"

namespace vt::core {

class ForwardingTrust {
 public:
  // No configuration: nothing forwarded is believed. Entries of app.trusted_proxies that are no
  // address or range are skipped (the start-up check refuses them).
  static ForwardingTrust of(const Config* config);

  bool trustsPeer(std::string_view peerHost) const;
  // The client of a request whose connection came from `peerHost`: the right-most entry of
  // X-Forwarded-For that is not one of the trusted proxies (the proxy's own entry with an empty
  // list), else X-Real-IP without X-Forwarded-For, else the peer. An entry that is no address
  // names nobody: the peer is answered.
  std::string clientAddress(std::string_view peerHost, const http::Headers& headers) const;

 private:
  bool enabled_ = false;
  std::vector<http::AddressRange> proxies_;
};

// The host part of "ip:port" or "[v6]:port"; the text unchanged when it has no port.
std::string peerHost(std::string_view remoteAddr);

// The client's address under the configuration's forwarding trust (none: the peer). It feeds
// logs, rate limits, view counts and IP-region lookups.
std::string getClientIP(const http::Request& req, const Config* config);

}  // namespace vt::core
