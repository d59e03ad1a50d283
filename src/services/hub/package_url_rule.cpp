/*
 * Decides whether a package URL may be fetched, and derives host and file names from URLs.
 * isAllowedOTAPackageURL checks the scheme, then looks the host up in the official list, and only
 * for other hosts goes on to literals and name resolution. Both the resolved addresses and the
 * address of a real connection end in ipIsPrivateOrSpecial, so one table of ranges serves both.
 * Doubtful input, such as an unresolvable name or an unknown address family, counts as private.
 * The only shared state is the replaceable resolver, guarded by a mutex.
 */
#include "services/hub/package_url_rule.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/brand/brand_settings.h"
#include "core/brand/brand_texts.h"
#include "core/config/official_brand.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "services/hub/hub_url.h"

namespace vt::services {

using namespace vt::core;

namespace {

using Address = std::vector<unsigned char>;

std::mutex resolverMutex;
HostResolver testResolver;

std::vector<Address> systemResolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::vector<Address> out;
  // A failed lookup gives an empty list, which otaHostIsPrivateOrLoopback refuses.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
      out.emplace_back(b, b + 4);
    } else if (a->ai_family == AF_INET6) {
      auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      auto* b = reinterpret_cast<const unsigned char*>(&in6->sin6_addr);
      out.emplace_back(b, b + 16);
    }
  }
  freeaddrinfo(list);
  return out;
}

std::vector<Address> resolve(const std::string& host) {
  {
    std::lock_guard lock(resolverMutex);
    // The replacement runs with resolverMutex held, so it must not call SetHostResolverForTesting
    // itself.
    if (testResolver) return testResolver(host);
  }
  return systemResolve(host);
}

// An IP literal (IPv4-mapped IPv6 reduced to IPv4), or none.
std::optional<Address> parseLiteral(std::string_view host) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string h(host);
  unsigned char buf[16];
  if (inet_pton(AF_INET, h.c_str(), buf) == 1) return Address(buf, buf + 4);
  if (inet_pton(AF_INET6, h.c_str(), buf) == 1) return Address(buf, buf + 16);
  return std::nullopt;
}

// Compares the first bits of a with prefix, byte by byte; a must be at least as long as prefix.
// For {172, 16} and 12 bits the second byte has take = 4 and mask 0xf0, so 172.31.x.x matches (31
// & 0xf0 is 16) and 172.32.x.x does not.
bool prefixMatch(const Address& a, std::initializer_list<unsigned char> prefix, int bits) {
  int i = 0;
  for (unsigned char byte : prefix) {
    int take = std::min(8, bits - i * 8);
    if (take <= 0) break;
    auto mask = static_cast<unsigned char>(0xff << (8 - take));
    if ((a[i] & mask) != (byte & mask)) return false;
    ++i;
  }
  return true;
}

}  // namespace

void SetHostResolverForTesting(HostResolver resolver) {
  std::lock_guard lock(resolverMutex);
  testResolver = std::move(resolver);
}

bool ipIsPrivateOrSpecial(const Address& input) {
  Address a = input;
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (a.size() == 16 && std::memcmp(a.data(), kMapped, 12) == 0) a = Address(a.begin() + 12, a.end());
  if (a.size() == 4) {
    return a[0] == 127 || prefixMatch(a, {10}, 8) || prefixMatch(a, {172, 16}, 12) || prefixMatch(a, {192, 168}, 16) ||
           prefixMatch(a, {169, 254}, 16) || prefixMatch(a, {224, 0, 0}, 24) || a == Address{0, 0, 0, 0};
  }
  if (a.size() == 16) {
    bool unspecified = std::all_of(a.begin(), a.end(), [](unsigned char c) { return c == 0; });
    bool loopback = std::all_of(a.begin(), a.end() - 1, [](unsigned char c) { return c == 0; }) && a[15] == 1;
    // The low four bits of the second byte hold the multicast scope, so ff02:: and ff12:: both
    // match whatever their flag bits.
    bool linkLocalMulticast = a[0] == 0xff && (a[1] & 0x0f) == 0x02;
    // Seven bits cover fc and fd as first byte; ten bits cover fe80 to febf.
    return unspecified || loopback || prefixMatch(a, {0xfc}, 7) || prefixMatch(a, {0xfe, 0x80}, 10) ||
           linkLocalMulticast;
  }
  return true;  // no address at all
}

bool sockaddrIsPrivateOrSpecial(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    auto* b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    return ipIsPrivateOrSpecial(Address(b, b + 4));
  }
  if (address->sa_family == AF_INET6) {
    auto* b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return ipIsPrivateOrSpecial(Address(b, b + 16));
  }
  // Neither IPv4 nor IPv6, so there is nothing to judge and the address is refused.
  return true;
}

std::string urlHostLower(std::string_view url) {
  auto parsed = boost::urls::parse_uri(utf8::trimSpace(url));
  // Text without a scheme does not parse as an absolute URI, so a bare host name gives an empty
  // result.
  if (!parsed || !parsed->has_authority()) return {};
  std::string host = parsed->host_address();  // IPv6 literals come without brackets
  return lowerAscii(host);
}

std::vector<std::string> officialOTAAllowedHosts(const Config* config) {
  std::vector<std::string> bases = {HubBaseURL(config), GetBrandURL(), std::string(kMakerSiteURL),
                                    std::string(kSecondBrandSiteURL)};
  if (config) {
    bases.insert(bases.end(), config->app.otaExtraAllowedHosts.begin(), config->app.otaExtraAllowedHosts.end());
  }
  std::vector<std::string> hosts;
  for (const auto& base : bases) {
    std::string_view trimmed = utf8::trimSpace(base);
    if (trimmed.empty()) continue;
    std::string host = urlHostLower(trimmed);
    // Several bases often share a host; the first occurrence keeps its place in the list.
    if (host.empty() || std::find(hosts.begin(), hosts.end(), host) != hosts.end()) continue;
    hosts.push_back(std::move(host));
  }
  return hosts;
}

bool otaHostIsPrivateOrLoopback(std::string_view hostIn) {
  std::string host = lowerAscii(utf8::trimSpace(hostIn));
  // These names are refused without asking the resolver.
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  if (auto literal = parseLiteral(host)) return ipIsPrivateOrSpecial(*literal);
  auto addresses = resolve(host);
  if (addresses.empty()) return true;
  // One private address among public ones is enough to refuse the host, since a connection could
  // pick any of them.
  return std::any_of(addresses.begin(), addresses.end(), [](const Address& a) { return ipIsPrivateOrSpecial(a); });
}

bool isAllowedOTAPackageURL(const Config* config, std::string_view url) {
  auto parsed = boost::urls::parse_uri(utf8::trimSpace(url));
  if (!parsed) return false;
  std::string scheme = lowerAscii(parsed->scheme());
  if (scheme != "https" && scheme != "http") return false;
  std::string host = urlHostLower(utf8::trimSpace(url));
  if (host.empty()) return false;
  auto allowed = officialOTAAllowedHosts(config);
  // Checked before any lookup, so an official hub on a private network stays reachable.
  if (std::find(allowed.begin(), allowed.end(), host) != allowed.end()) return true;
  return !otaHostIsPrivateOrLoopback(host);
}

// "C:\pkg\a.zip" gives "a.zip"; a name that ends in a slash gives an empty string.
std::string filepathBaseSafe(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  auto slash = s.rfind('/');
  if (slash != std::string::npos) s = s.substr(slash + 1);
  return std::string(utf8::trimSpace(s));
}

std::string defaultOTAFilenameFromURL(std::string_view url) {
  auto parsed = boost::urls::parse_uri(utf8::trimSpace(url));
  if (!parsed) return {};
  // path() is already percent-decoded and leaves out the query, so "/x%2Fa.zip?v=1" gives "a.zip".
  std::string base = filepathBaseSafe(std::string(parsed->path()));
  return base == "." ? std::string() : base;
}

}  // namespace vt::services
