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

// viaProxy: the server found the peer to be a trusted proxy.
http::Request request(std::string host, const Headers& headers = {}, bool tls = false, bool viaProxy = false) {
  http::Request req = test::getRequest("/", std::move(host));
  for (const auto& [k, v] : headers) req.headers.add(k, v);
  req.tls = tls;
  req.viaTrustedProxy = viaProxy;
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

// Whether they count is the request's mark alone: the configuration's trust names the peers the
// server believes, and believes none of them here.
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
  useConfig(true);
  for (const Case& c : cases) {
    EXPECT_EQ(absoluteOrigin(request("site.example:8080", c.headers, c.tls, c.trust)), c.origin)
        << "trust=" << c.trust << " first header=" << (c.headers.empty() ? "" : c.headers[0].first);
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
    EXPECT_EQ(absoluteOrigin(request(c.host, forwarded, false, c.trust)), c.origin) << c.siteURL << " / " << c.host;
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

// The site address is the request context's configuration's: without a context it is not
// consulted, whatever the process has loaded. Forwarding headers go by the request's mark alone.
TEST_F(CatalogueAbsoluteURL, TheSiteAddressIsTheContextsAndTrustTheRequestsMark) {
  useConfig(true, "https://www.example");
  http::Request req = test::getRequest("/", "site.example");
  req.headers.add("X-Forwarded-Host", "public.example");
  req.headers.add("X-Forwarded-Proto", "https");
  EXPECT_EQ(absoluteOrigin(req), "http://site.example") << "the configuration's trust alone believes no one";
  req.viaTrustedProxy = true;
  EXPECT_EQ(absoluteOrigin(req), "https://public.example");
  test::attachContext(req, nullptr, "en", GetConfig());
  EXPECT_EQ(absoluteOrigin(req), "https://www.example");
}

}  // namespace
}  // namespace vt::core
