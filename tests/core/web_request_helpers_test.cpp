/*
 * Pins how a request is tied to a client and how outside input is narrowed. peerHost reduces the
 * remote address to a host, ForwardingTrust chooses between that peer and the forwarding headers
 * according to the config, and clientKey turns the chosen address into a key under which one
 * client's requests can be grouped. The remaining tests cover the address ranges, the redirect
 * targets that are kept and the set built from a list of ids.
 */
#include <gtest/gtest.h>

#include "core/web/client_address.h"
#include "core/web/request_helpers.h"

namespace vt::core {
namespace {

// Only the two forwarding settings differ from a default Config, so a result depends on the trust
// switch and the proxy list alone.
Config forwarding(bool trust, std::vector<std::string> proxies = {}) {
  Config c;
  c.app.trustForwardedHost = trust;
  c.app.trustedProxies = std::move(proxies);
  return c;
}

// The client is the address a trusted proxy appended, never what the client wrote to the left of
// it; without trust the connection's peer; a peer that is no trusted proxy is its own client, and
// with the list empty only a proxy on this machine (a loopback peer) is one.
TEST(ClientIPTest, TheAddressTheTrustedProxyAppended) {
  struct Case {
    const char* name;
    std::string remote;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string trustOff;
    std::string emptyList;    // trust on, no list: loopback peers are the proxies
    std::string listedProxy;  // trust on, proxies 10.0.0.0/8 and 2001:db8:ffff::/48
  } cases[] = {
      {"no headers", "10.0.0.1:5555", {}, "10.0.0.1", "10.0.0.1", "10.0.0.1"},
      {"the proxy's own entry",
       "10.0.0.1:5555",
       {{"X-Forwarded-For", "203.0.113.7, 198.51.100.9"}},
       "10.0.0.1",
       "10.0.0.1",
       "198.51.100.9"},
      {"hops through listed proxies",
       "10.0.0.1:1",
       {{"X-Forwarded-For", "6.6.6.6, 203.0.113.7, 10.0.0.9"}},
       "10.0.0.1",
       "10.0.0.1",
       "203.0.113.7"},
      {"padded", "10.0.0.1:1", {{"X-Forwarded-For", "  198.51.100.2  "}}, "10.0.0.1", "10.0.0.1", "198.51.100.2"},
      {"several lines are one list",
       "10.0.0.1:1",
       {{"X-Forwarded-For", "1.1.1.1"}, {"X-Forwarded-For", "2.2.2.2"}},
       "10.0.0.1",
       "10.0.0.1",
       "2.2.2.2"},
      {"real ip", "10.0.0.1:1", {{"X-Real-IP", " 192.0.2.5 "}}, "10.0.0.1", "10.0.0.1", "192.0.2.5"},
      {"forwarded for wins",
       "10.0.0.1:1",
       {{"X-Forwarded-For", "1.1.1.1"}, {"X-Real-IP", "2.2.2.2"}},
       "10.0.0.1",
       "10.0.0.1",
       "1.1.1.1"},
      {"blank forwarded for",
       "10.0.0.1:1",
       {{"X-Forwarded-For", "   "}, {"X-Real-IP", "2.2.2.2"}},
       "10.0.0.1",
       "10.0.0.1",
       "2.2.2.2"},
      {"empty first entry", "10.0.0.1:1", {{"X-Forwarded-For", " , 1.1.1.1"}}, "10.0.0.1", "10.0.0.1", "1.1.1.1"},
      {"an entry that is no address",
       "10.0.0.1:1",
       {{"X-Forwarded-For", "unknown"}},
       "10.0.0.1",
       "10.0.0.1",
       "10.0.0.1"},
      {"an entry with a port",
       "10.0.0.1:1",
       {{"X-Forwarded-For", "203.0.113.7:4711"}},
       "10.0.0.1",
       "10.0.0.1",
       "203.0.113.7"},
      {"a peer that is no proxy",
       "192.0.2.80:1",
       {{"X-Forwarded-For", "1.1.1.1"}},
       "192.0.2.80",
       "192.0.2.80",
       "192.0.2.80"},
      {"ipv6",
       "[2001:db8:ffff::1]:443",
       {{"X-Forwarded-For", "2001:db8::7"}},
       "2001:db8:ffff::1",
       "2001:db8:ffff::1",
       "2001:db8::7"},
      {"a mapped ipv4 peer in a listed range",
       "[::ffff:10.1.2.3]:80",
       {{"X-Forwarded-For", "1.1.1.1"}},
       "::ffff:10.1.2.3",
       "::ffff:10.1.2.3",
       "1.1.1.1"},
      {"a proxy on this machine",
       "127.0.0.1:1",
       {{"X-Forwarded-For", "203.0.113.7, 198.51.100.9"}},
       "127.0.0.1",
       "198.51.100.9",
       "127.0.0.1"},
      {"two proxies on this machine",
       "127.0.0.1:1",
       {{"X-Forwarded-For", "6.6.6.6, 203.0.113.7, 127.0.0.1"}},
       "127.0.0.1",
       "203.0.113.7",
       "127.0.0.1"},
      {"any loopback address", "127.0.0.2:1", {{"X-Real-IP", "192.0.2.5"}}, "127.0.0.2", "192.0.2.5", "127.0.0.2"},
      {"ipv6 loopback", "[::1]:1", {{"X-Forwarded-For", "2001:db8::7"}}, "::1", "2001:db8::7", "::1"},
      {"mapped ipv4 loopback",
       "[::ffff:127.0.0.1]:1",
       {{"X-Forwarded-For", "1.1.1.1"}},
       "::ffff:127.0.0.1",
       "1.1.1.1",
       "::ffff:127.0.0.1"},
      {"remote padded", " 10.0.0.2:80 ", {}, "10.0.0.2", "10.0.0.2", "10.0.0.2"},
      {"remote without port", "10.0.0.3", {}, "10.0.0.3", "10.0.0.3", "10.0.0.3"},
      {"bare ipv6 remote", "2001:db8::2", {}, "2001:db8::2", "2001:db8::2", "2001:db8::2"},
      {"unix socket", "@", {}, "@", "@", "@"},
  };
  const Config off = forwarding(false, {"10.0.0.0/8"});
  const Config emptyList = forwarding(true);
  // The leading blank and the unusable last entry belong to the test: the first range must still
  // match, and the bad entry must not keep the others from counting.
  const Config listed = forwarding(true, {" 10.0.0.0/8", "2001:db8:ffff::/48", "not an address"});
  for (const auto& c : cases) {
    http::Headers headers;
    // Adding keeps a repeated name as two header lines, which the case with several
    // X-Forwarded-For lines depends on.
    for (const auto& [k, v] : c.headers) headers.add(k, v);
    // Trust is decided on the host alone, so the port has to go first: "[2001:db8:ffff::1]:443" is
    // expected back as "2001:db8:ffff::1", while a bare "2001:db8::2" must not lose its last group
    // as if it were a port.
    const std::string peer = peerHost(c.remote);
    // No config at all must behave like trust switched off, so both share one expected column.
    EXPECT_EQ(ForwardingTrust::of(nullptr).clientAddress(peer, headers), c.trustOff) << c.name;
    EXPECT_EQ(ForwardingTrust::of(&off).clientAddress(peer, headers), c.trustOff) << c.name;
    EXPECT_EQ(ForwardingTrust::of(&emptyList).clientAddress(peer, headers), c.emptyList) << c.name;
    EXPECT_EQ(ForwardingTrust::of(&listed).clientAddress(peer, headers), c.listedProxy) << c.name;
  }
}

// The start-up line names the setting that decides whose forwarding headers count.
TEST(ClientIPTest, TheStartUpLineSaysWhichPeersAreBelieved) {
  const Config off = forwarding(false, {"10.0.0.0/8"});
  const Config emptyList = forwarding(true);
  const Config listed = forwarding(true, {"10.0.0.0/8", "::1"});
  EXPECT_EQ(forwardingTrustLine(nullptr),
            "Forwarding headers are believed from no peer: app.trust_forwarded_host is off");
  EXPECT_EQ(forwardingTrustLine(&off), forwardingTrustLine(nullptr));
  EXPECT_EQ(
      forwardingTrustLine(&emptyList),
      "Forwarding headers are believed from loopback peers only (127.0.0.0/8, ::1): app.trusted_proxies is empty");
  EXPECT_EQ(forwardingTrustLine(&listed),
            "Forwarding headers are believed from the peers app.trusted_proxies names: 10.0.0.0/8, ::1");
}

// A request carries the client the server decided on; one built without it stands for its peer.
// Every address of an IPv6 client's /64 is one key; IPv4 clients, however written, are their own.
TEST(ClientIPTest, TheKeyOfAClient) {
  struct Case {
    const char* remote;
    const char* client;  // as the server marked it
    // The address stays as it was written, upper case and zero groups included; only the key is
    // brought to one form.
    const char* address;
    const char* key;
  } cases[] = {
      {"192.0.2.7:80", "", "192.0.2.7", "192.0.2.7"},
      {"127.0.0.1:80", "198.51.100.9", "198.51.100.9", "198.51.100.9"},
      {"[2001:db8:1:2:aaaa:bbbb:cccc:dddd]:80", "", "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"[2001:db8:1:2::1]:80", "", "2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"[2001:db8:1:3::1]:80", "", "2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"127.0.0.1:80", "2001:DB8:1:2:0:0:0:9", "2001:DB8:1:2:0:0:0:9", "2001:db8:1:2::/64"},
      {"[::ffff:192.0.2.7]:80", "", "::ffff:192.0.2.7", "192.0.2.7"},
      {"[::ffff:192.0.2.8]:80", "", "::ffff:192.0.2.8", "192.0.2.8"},
      {"[fe80::1%2]:80", "", "fe80::1%2", "fe80::/64"},
      {"[::1]:80", "", "::1", "::/64"},
      {"@", "", "@", "@"},
  };
  for (const Case& c : cases) {
    http::Request req;
    req.remoteAddr = c.remote;
    req.clientAddress = c.client;
    EXPECT_EQ(getClientIP(req), c.address) << c.remote << " " << c.client;
    EXPECT_EQ(clientKey(req), c.key) << c.remote << " " << c.client;
  }
}

TEST(ClientIPTest, AddressRanges) {
  struct Case {
    const char* range;
    const char* address;
    bool contains;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7", true},
      {"192.0.2.7", "192.0.2.8", false},
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"172.16.0.0/12", "172.31.9.9", true},
      {"172.16.0.0/12", "172.32.0.1", false},
      {"0.0.0.0/0", "203.0.113.1", true},
      {"0.0.0.0/0", "2001:db8::1", false},
      {"fd00::/8", "fd12::1", true},
      {"fd00::/8", "fe80::1", false},
      {"::1", "::1", true},
      {"10.0.0.0/8", "::ffff:10.0.0.1", true},
      {"10.0.0.0/8", "not an address", false},
  };
  for (const Case& c : cases) {
    auto range = http::AddressRange::parse(c.range);
    // This has to end the test on failure, because the next check dereferences the parsed range.
    ASSERT_TRUE(range) << c.range;
    EXPECT_EQ(range->contains(c.address), c.contains) << c.range << " " << c.address;
  }
  // A prefix longer than the address (33 bits for IPv4, 129 for IPv6), a missing or non-numeric
  // prefix, a host name and a shortened address all give no range.
  for (const char* bad : {"", "10.0.0.0/33", "fd00::/129", "10.0.0.0/", "10.0.0.0/x", "example.org", "1.2.3"}) {
    EXPECT_FALSE(http::AddressRange::parse(bad)) << bad;
  }
}

TEST(SafeRedirectTest, KeepsOnlyPathsOnThisSite) {
  // A refused target comes back empty. Browsers read a backslash as a slash and drop tabs and line
  // breaks inside a URL, so "/\t/evil.example" would become "//evil.example" and lead to another
  // host; that is why a leading slash alone is not enough.
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"/", "/"},
      {"/user/profile?tab=1&x=%2F", "/user/profile?tab=1&x=%2F"},
      {"  /soft/abc  ", "/soft/abc"},
      {"", ""},
      {"   ", ""},
      {"//evil.example/x", ""},
      {"/\\evil.example", ""},
      {"https://evil.example/", ""},
      {"javascript:alert(1)", ""},
      {"relative/path", ""},
      {"/\t/evil.example", ""},
      {"/\n/evil.example", ""},
      {"/\r\n/evil.example", ""},
      {"/a b", ""},
      {"/a\\..\\\\evil.example", ""},
      {"/ok\x01", ""},
      {"/ok\x7f", ""},
      {"\\\\evil.example", ""},
      {"/中文/页面", "/中文/页面"},
      {"/" + std::string(2047, 'a'), "/" + std::string(2047, 'a')},
      {"/" + std::string(2048, 'a'), ""},
  };
  // The last two rows fix the length bound: a slash and 2047 letters make 2048 bytes and are kept,
  // and one letter more is refused.
  for (const auto& c : cases) {
    EXPECT_EQ(safeRedirect(c.in), c.want) << c.in;
  }
}

TEST(Int64SetMapTest, PositiveIdsOnceEach) {
  // Five ids leave two entries: 0 and -1 are dropped, the second 3 falls together with the first,
  // and the keys are the ids as decimal text.
  const int64_t ids[] = {3, 0, -1, 3, 12};
  Map set = int64SetMap(ids);
  EXPECT_EQ(set, (Map{{"3", true}, {"12", true}}));
  EXPECT_TRUE(int64SetMap({}).empty());
}

}  // namespace
}  // namespace vt::core
