#pragma once
// IP addresses and CIDR ranges as a peer or a forwarding header names them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::http {

// Whether text is one IPv4 or IPv6 address (no port, no brackets).
bool isIPAddress(std::string_view text);

// What stands for one client wherever visitors are counted or held to a share: an IPv4 address
// itself (also when written as IPv6, "::ffff:192.0.2.7"), an IPv6 address its /64 network
// ("2001:db8:1:2::/64"), since a subscriber is handed a whole /64 and may take any address in it.
// Text that is no address is answered unchanged.
std::string clientKeyOf(std::string_view address);

// One address, or a range of them in CIDR form: "192.0.2.7", "10.0.0.0/8", "fd00::/8". IPv4
// addresses written as IPv6 ("::ffff:192.0.2.7") are the IPv4 ones.
class AddressRange {
 public:
  static std::optional<AddressRange> parse(std::string_view text);
  bool contains(std::string_view address) const;

 private:
  std::array<uint8_t, 16> bytes_{};
  bool v4_ = false;
  int prefix_ = 0;  // leading bits that must match
};

}  // namespace vt::http
