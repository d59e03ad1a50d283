#pragma once
// Who a request comes from. Behind a reverse proxy the connection's peer is the proxy, and the
// client is the address the proxy appended to X-Forwarded-For; everything left of it the client
// may have written itself. Forwarding headers are believed only from a proxy the site trusts:
// with app.trust_forwarded_host on, a peer in app.trusted_proxies (addresses or CIDR ranges),
// or while that list is empty a loopback peer (a proxy on the same machine). The server asks
// once per connection and marks every request with the answer (http::Request::viaTrustedProxy);
// every reader of a forwarding header goes by that mark.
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
  // X-Forwarded-For that is not one of the trusted proxies, else X-Real-IP without
  // X-Forwarded-For, else the peer. An entry that is no address names nobody: the peer is
  // answered.
  std::string clientAddress(std::string_view peerHost, const http::Headers& headers) const;

 private:
  bool enabled_ = false;
  std::vector<http::AddressRange> proxies_;
};

// The start-up log's line saying whose forwarding headers the configuration believes, naming
// the setting that decides it.
std::string forwardingTrustLine(const Config* config);

// The host part of "ip:port" or "[v6]:port"; the text unchanged when it has no port.
std::string peerHost(std::string_view remoteAddr);

// The client's full address, for what records one: logs, sign-in and registration addresses,
// the back office's action log.
std::string getClientIP(const http::Request& req);
// The key of this client wherever visitors are counted or held to a share (rate windows, sign-in
// throttles, guest votes, view and download counts, inquiry limits): an IPv6 client is its /64.
std::string clientKey(const http::Request& req);

}  // namespace vt::core
