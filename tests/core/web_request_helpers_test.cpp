#include <gtest/gtest.h>

#include "core/web/request_helpers.h"

namespace vt::core {
namespace {

struct ClientIPCase {
  const char* name;
  std::string remote;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string trustOff;
  std::string trustOn;
};

TEST(ClientIPTest, ForwardingHeadersCountOnlyWhenTrusted) {
  const ClientIPCase cases[] = {
      {"no headers", "10.0.0.1:5555", {}, "10.0.0.1", "10.0.0.1"},
      {"forwarded for", "10.0.0.1:5555", {{"X-Forwarded-For", "203.0.113.7, 10.0.0.9"}}, "10.0.0.1", "203.0.113.7"},
      {"forwarded for padded", "10.0.0.1:5555", {{"X-Forwarded-For", "  198.51.100.2  ,x"}}, "10.0.0.1",
       "198.51.100.2"},
      {"only first line", "10.0.0.1:1",
       {{"X-Forwarded-For", "1.1.1.1"}, {"X-Forwarded-For", "2.2.2.2"}}, "10.0.0.1", "1.1.1.1"},
      {"real ip", "10.0.0.1:1", {{"X-Real-IP", " 192.0.2.5 "}}, "10.0.0.1", "192.0.2.5"},
      {"forwarded for wins", "10.0.0.1:1", {{"X-Forwarded-For", "1.1.1.1"}, {"X-Real-IP", "2.2.2.2"}}, "10.0.0.1",
       "1.1.1.1"},
      {"blank forwarded for", "10.0.0.1:1", {{"X-Forwarded-For", "   "}, {"X-Real-IP", "2.2.2.2"}}, "10.0.0.1",
       "2.2.2.2"},
      {"empty first entry", "10.0.0.1:1", {{"X-Forwarded-For", " , 1.1.1.1"}}, "10.0.0.1", "10.0.0.1"},
      {"ipv6 remote", "[2001:db8::1]:443", {}, "2001:db8::1", "2001:db8::1"},
      {"remote padded", " 10.0.0.2:80 ", {}, "10.0.0.2", "10.0.0.2"},
      {"remote without port", "10.0.0.3", {}, "10.0.0.3", "10.0.0.3"},
      {"bare ipv6 remote", "2001:db8::2", {}, "2001:db8::2", "2001:db8::2"},
      {"unix socket", "@", {}, "@", "@"},
  };
  for (const auto& c : cases) {
    http::Request req;
    req.remoteAddr = c.remote;
    for (const auto& [k, v] : c.headers) req.headers.add(k, v);
    EXPECT_EQ(getClientIP(req, false), c.trustOff) << c.name;
    EXPECT_EQ(getClientIP(req, true), c.trustOn) << c.name;
  }
}

TEST(SafeRedirectTest, KeepsOnlyPathsOnThisSite) {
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
  for (const auto& c : cases) {
    EXPECT_EQ(safeRedirect(c.in), c.want) << c.in;
  }
}

TEST(Int64SetMapTest, PositiveIdsOnceEach) {
  const int64_t ids[] = {3, 0, -1, 3, 12};
  Map set = int64SetMap(ids);
  EXPECT_EQ(set, (Map{{"3", true}, {"12", true}}));
  EXPECT_TRUE(int64SetMap({}).empty());
}

}  // namespace
}  // namespace vt::core
