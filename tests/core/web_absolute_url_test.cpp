#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config/config_store.h"
#include "core/session/absolute_url.h"
#include "core/site_request_support.h"
#include "support/request_context.h"

namespace vt::core {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

http::Request request(std::string host, const Headers& headers = {}, bool tls = false) {
  http::Request req = test::getRequest("/", std::move(host));
  for (const auto& [k, v] : headers) req.headers.add(k, v);
  req.tls = tls;
  test::attachContext(req, nullptr, "en", GetConfig());
  return req;
}

class CatalogueAbsoluteURL : public ::testing::Test {
 protected:
  void useConfig(bool trust, std::string siteURL = "") {
    Config c = test::siteConfig();
    c.app.trustForwardedHost = trust;
    c.admin.siteURL = std::move(siteURL);
    config_.reset();
    config_.emplace(c);
  }
  void TearDown() override { config_.reset(); }
  std::optional<test::ScopedSiteConfig> config_;
};

TEST_F(CatalogueAbsoluteURL, ForwardingHeadersCountOnlyWhenTrusted) {
  const Headers forwarded = {{"X-Forwarded-Host", " public.example, inner.example "}, {"X-Forwarded-Proto", "https"}};
  struct Case {
    bool trust;
    Headers headers;
    bool tls;
    const char* origin;
  } cases[] = {
      {false, forwarded, false, "http://site.example:8080"},
      {true, forwarded, false, "https://public.example"},
      {false, {}, true, "https://site.example:8080"},
      {true, {{"X-Forwarded-Proto", " HTTPS , http"}}, false, "https://site.example:8080"},
      {true, {{"X-Forwarded-Proto", "http"}}, true, "https://site.example:8080"},
      {true, {{"X-Forwarded-Proto", "ws"}, {"X-Forwarded-Ssl", " ON "}}, false, "https://site.example:8080"},
      {true, {{"Front-End-Https", "on"}}, false, "https://site.example:8080"},
      {true, {{"CF-Visitor", "{\"scheme\":\"https\"}"}}, false, "https://site.example:8080"},
      {true, {{"CF-Visitor", "{\"scheme\":\"http\"}"}}, false, "http://site.example:8080"},
      {true, {{"X-Forwarded-Proto", "http"}, {"X-Forwarded-Ssl", "on"}}, false, "http://site.example:8080"},
      {false, {{"X-Forwarded-Ssl", "on"}, {"Front-End-Https", "on"}}, false, "http://site.example:8080"},
      {true, {{"X-Forwarded-Host", "  "}}, false, "http://site.example:8080"},
  };
  for (const Case& c : cases) {
    useConfig(c.trust);
    EXPECT_EQ(absoluteOrigin(request("site.example:8080", c.headers, c.tls)), c.origin)
        << "trust=" << c.trust << " first header=" << (c.headers.empty() ? "" : c.headers[0].first);
  }
}

// With the proxies named, only their connections are believed: a client reaching the site
// directly cannot name another host or scheme.
TEST_F(CatalogueAbsoluteURL, OnlyANamedProxyIsBelieved) {
  const Headers forwarded = {{"X-Forwarded-Host", "public.example"}, {"X-Forwarded-Proto", "https"}};
  struct Case {
    const char* peer;
    const char* origin;
  } cases[] = {
      {"10.0.0.7:41000", "https://public.example"},
      {"198.51.100.7:50123", "http://site.example"},
  };
  for (const Case& c : cases) {
    Config proxied = test::siteConfig();
    proxied.app.trustForwardedHost = true;
    proxied.app.trustedProxies = {"10.0.0.0/8"};
    config_.reset();
    config_.emplace(proxied);
    http::Request req = request("site.example", forwarded);
    req.remoteAddr = c.peer;
    EXPECT_EQ(absoluteOrigin(req), c.origin) << c.peer;
    EXPECT_EQ(forwardingTrusted(req), std::string(c.origin).starts_with("https")) << c.peer;
  }
}

TEST_F(CatalogueAbsoluteURL, NoConfigurationTrustsNothing) {
  Config plain;
  config_.emplace(plain);
  EXPECT_EQ(absoluteOrigin(request("a.example", {{"X-Forwarded-Host", "b.example"}, {"X-Forwarded-Proto", "https"}})),
            "http://a.example");
}

// Canonical links and structured data name the configured site address: a request's Host (or a
// trusted proxy's forwarded host) decides nothing while one is set.
TEST_F(CatalogueAbsoluteURL, TheConfiguredSiteAddressWinsOverTheHostHeader) {
  const Headers forwarded = {{"X-Forwarded-Host", "evil.example"}, {"X-Forwarded-Proto", "http"}};
  struct Case {
    const char* siteURL;
    const char* host;
    bool trust;
    const char* origin;
  } cases[] = {
      {"https://Site.Example:8443/", "site.example", false, "https://site.example:8443"},
      {"https://site.example", "SITE.example:8080", false, "https://site.example"},
      {"HTTPS://site.example/path/", "site.example", false, "https://site.example"},
      {"https://site.example/", "evil.example", false, "https://site.example"},
      {"https://site.example/", "evil.example", true, "https://site.example"},
      {"http://site.example", "evil.example", false, "http://site.example"},
      {"https://[::1]:8443/", "[::1]:8080", false, "https://[::1]:8443"},
      // Not an http(s) address: the request's origin, as without one.
      {"site.example", "site.example", false, "http://site.example"},
      {"ftp://site.example/", "site.example", false, "http://site.example"},
      {"https://user@site.example/", "site.example", false, "http://site.example"},
      {"   ", "site.example", true, "http://evil.example"},
  };
  for (const Case& c : cases) {
    useConfig(c.trust, c.siteURL);
    EXPECT_EQ(absoluteOrigin(request(c.host, forwarded)), c.origin) << c.siteURL << " / " << c.host;
  }
  useConfig(false, "https://site.example/");
  EXPECT_EQ(absoluteURL(request("evil.example"), "/soft/abc"), "https://site.example/soft/abc");
}

TEST_F(CatalogueAbsoluteURL, AbsoluteAddresses) {
  useConfig(false);
  http::Request req = request("site.example");
  EXPECT_EQ(absoluteURL(req, "source"), "http://site.example/source");
  EXPECT_EQ(absoluteURL(req, "/source?q=1"), "http://site.example/source?q=1");
  EXPECT_EQ(absoluteURL(req, ""), "http://site.example/");
  EXPECT_EQ(absoluteOrigin(request("")), "");
  EXPECT_EQ(absoluteURL(request("  "), "/x"), "") << "no host, no address";
}

TEST(CatalogueHostName, HostNameOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {" Example.COM ", "example.com"},
               {"example.com:8080", "example.com"},
               {"[::1]:80", "::1"},
               {"::1", "::1"},
               {"[::1]", "[::1]"},
               {"host:", "host"}};
  for (const Case& c : cases) EXPECT_EQ(hostNameOnly(c.in), c.out) << c.in;
}

// The origin follows the request context's configuration only: without a context no forwarding
// header counts and the site address is not consulted, whatever the process has loaded.
TEST_F(CatalogueAbsoluteURL, ARequestWithoutAContextTrustsNoProxy) {
  useConfig(true, "https://www.example");
  http::Request req = test::getRequest("/", "site.example");
  req.headers.add("X-Forwarded-Host", "public.example");
  req.headers.add("X-Forwarded-Proto", "https");
  EXPECT_EQ(absoluteOrigin(req), "http://site.example");
  EXPECT_FALSE(forwardingTrusted(req));
  test::attachContext(req, nullptr, "en", GetConfig());
  EXPECT_EQ(absoluteOrigin(req), "https://www.example");
  EXPECT_TRUE(forwardingTrusted(req));
  useConfig(true);
  test::attachContext(req, nullptr, "en", GetConfig());
  EXPECT_EQ(absoluteOrigin(req), "https://public.example");
}

}  // namespace
}  // namespace vt::core
