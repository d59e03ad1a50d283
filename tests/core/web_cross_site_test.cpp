#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/session/cross_site.h"

namespace vt::core {
namespace {

struct Outcome {
  int status = 0;
  bool reached = false;
  std::string body;
};

// What is known besides the request's own headers: whether the server found its peer to be a
// trusted proxy, and the configured site address.
struct Site {
  bool viaTrustedProxy = false;
  std::string siteURL;
};

Outcome serveCrossSite(const std::string& method, const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body = "",
                       Site site = {}, bool tls = false) {
  http::Request req;
  req.tls = tls;
  req.viaTrustedProxy = site.viaTrustedProxy;
  req.method = method;
  req.path = path;
  req.host = "site.example:8002";
  req.body = body;
  for (const auto& [name, value] : headers) req.headers.add(name, value);
  http::Response res;
  Outcome out;
  refuseCrossSiteRequests(
      [&](http::Request&, http::Response& r) {
        out.reached = true;
        r.status = 200;
      },
      [site] { return SiteOrigins{site.siteURL}; })(req, res);
  out.status = res.status;
  out.body = res.body;
  return out;
}

// Every combination of the headers a browser sends: only another site's request is refused.
TEST(RefuseCrossSiteRequests, JudgesTheOriginThenFetchSiteThenReferer) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::string method;
    Headers headers;
    bool refused;
  };
  const Case cases[] = {
      {"no header at all (scripts, curl)", "POST", {}, false},
      {"same origin", "POST", {{"Origin", "http://site.example:8002"}}, false},
      {"same host, other case", "POST", {{"Origin", "http://SITE.example:8002"}}, false},
      {"another site", "POST", {{"Origin", "https://evil.example"}}, true},
      {"same host, other port", "POST", {{"Origin", "http://site.example:9000"}}, true},
      {"a subdomain", "POST", {{"Origin", "http://a.site.example:8002"}}, true},
      {"opaque origin", "POST", {{"Origin", "null"}}, true},
      {"another site wins over a same-origin fetch site",
       "POST",
       {{"Origin", "https://evil.example"}, {"Sec-Fetch-Site", "same-origin"}},
       true},
      {"fetch site cross-site", "POST", {{"Sec-Fetch-Site", "cross-site"}}, true},
      {"fetch site same-site", "DELETE", {{"Sec-Fetch-Site", "same-site"}}, true},
      {"fetch site same-origin", "PUT", {{"Sec-Fetch-Site", "same-origin"}}, false},
      {"fetch site none (typed by the user)", "POST", {{"Sec-Fetch-Site", "none"}}, false},
      {"referer of another site", "PATCH", {{"Referer", "https://evil.example/page?x=1"}}, true},
      {"referer of this site", "POST", {{"Referer", "http://site.example:8002/login"}}, false},
      {"referer with user info", "POST", {{"Referer", "http://site.example:8002@evil.example/"}}, true},
      {"origin with user info naming this site", "POST", {{"Origin", "http://user@site.example:8002"}}, true},
      {"origin with user info before another host",
       "POST",
       {{"Origin", "http://site.example:8002@evil.example"}},
       true},
      {"same host under another scheme", "POST", {{"Origin", "ftp://site.example:8002"}}, true},
      {"a read from another site passes", "GET", {{"Origin", "https://evil.example"}}, false},
      {"HEAD from another site passes", "HEAD", {{"Sec-Fetch-Site", "cross-site"}}, false},
  };
  for (const Case& c : cases) {
    const Outcome out = serveCrossSite(c.method, "/api/admin/site-embed", c.headers);
    EXPECT_EQ(out.reached, !c.refused) << c.name;
    if (c.refused) {
      EXPECT_EQ(out.status, 403) << c.name;
      EXPECT_NE(out.body.find("Cross-site request refused"), std::string::npos) << c.name;
    }
  }
}

// Behind a proxy the Host header may name the proxy's own upstream address.
TEST(RefuseCrossSiteRequests, ForwardedHostOrTheConfiguredAddressNameTheSite) {
  const std::vector<std::pair<std::string, std::string>> headers = {{"Origin", "https://www.example"},
                                                                    {"X-Forwarded-Host", "www.example"}};
  EXPECT_FALSE(serveCrossSite("POST", "/login", headers, "", {}).reached);
  EXPECT_TRUE(serveCrossSite("POST", "/login", headers, "", {.viaTrustedProxy = true}).reached);
  const std::vector<std::pair<std::string, std::string>> origin = {{"Origin", "https://www.example"}};
  EXPECT_TRUE(serveCrossSite("POST", "/login", origin, "", {.siteURL = "https://www.example/"}).reached);
  EXPECT_FALSE(serveCrossSite("POST", "/login", origin, "", {.siteURL = "http://www.example/"}).reached)
      << "other scheme";
  EXPECT_FALSE(serveCrossSite("POST", "/login", origin, "", {.siteURL = "https://www.example:8443/"}).reached)
      << "other port";
}

// An http page can be changed by anyone on its network path: where the site is known to be served
// over https, such a page is another site. Where nothing says so (a plain connection that may come
// through a TLS proxy), an https page of the same host is accepted.
TEST(RefuseCrossSiteRequests, TheOriginsSchemeIsTheOneTheSiteIsServedOn) {
  struct Case {
    const char* name;
    bool tls;
    Site site;
    std::vector<std::pair<std::string, std::string>> headers;
    bool refused;
  };
  const Case cases[] = {
      {"http page, site over TLS", true, {}, {{"Origin", "http://site.example:8002"}}, true},
      {"https page, site over TLS", true, {}, {{"Origin", "https://site.example:8002"}}, false},
      {"http page, trusted proxy says https",
       false,
       {.viaTrustedProxy = true},
       {{"Origin", "http://site.example:8002"}, {"X-Forwarded-Proto", "https"}},
       true},
      {"https page, trusted proxy says https",
       false,
       {.viaTrustedProxy = true},
       {{"Origin", "https://site.example:8002"}, {"X-Forwarded-Proto", "https"}},
       false},
      {"https page, trusted proxy says http",
       false,
       {.viaTrustedProxy = true},
       {{"Origin", "https://site.example:8002"}, {"X-Forwarded-Proto", "http"}},
       true},
      {"http page, untrusted proxy says https",
       false,
       {},
       {{"Origin", "http://site.example:8002"}, {"X-Forwarded-Proto", "https"}},
       false},
      {"http page, site address https on this host",
       false,
       {.siteURL = "https://site.example:8002/"},
       {{"Origin", "http://site.example:8002"}},
       true},
      {"http referer, site over TLS", true, {}, {{"Referer", "http://site.example:8002/login"}}, true},
      {"http page, forwarded host, trusted proxy says https",
       false,
       {.viaTrustedProxy = true},
       {{"Origin", "http://www.example"}, {"X-Forwarded-Host", "www.example"}, {"X-Forwarded-Proto", "https"}},
       true},
      {"plain connection, nothing known: https page", false, {}, {{"Origin", "https://site.example:8002"}}, false},
      {"plain connection, nothing known: http page", false, {}, {{"Origin", "http://site.example:8002"}}, false},
  };
  for (const Case& c : cases) {
    const Outcome out = serveCrossSite("POST", "/user/profile", c.headers, "", c.site, c.tls);
    EXPECT_EQ(out.reached, !c.refused) << c.name;
  }
}

// Pages get a plain-text refusal, the API a JSON one.
TEST(RefuseCrossSiteRequests, AnswersInTheReplysOwnForm) {
  const Outcome page = serveCrossSite("POST", "/login", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(page.body, "Cross-site request refused\n");
  const Outcome api = serveCrossSite("POST", "/api/soft/x/like", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(api.body, "{\"message\":\"Cross-site request refused\",\"success\":false}\n");
}

// Another site's page may send these bodies without asking first; a JSON body must say it is one.
TEST(RefuseCrossSiteRequests, JSONBodiesMustBeDeclared) {
  struct Case {
    const char* name;
    std::string contentType;  // empty: no header
    std::string body;
    bool refused;
  };
  const Case cases[] = {
      {"JSON as text/plain", "text/plain", R"({"custom_footer_html":"<script>x</script>"})", true},
      {"JSON without a type", "", R"({"a":1})", true},
      {"JSON array as a form", "application/x-www-form-urlencoded", R"([1])", true},
      {"any body without a type", "", "a=1", true},
      {"JSON declared", "application/json; charset=utf-8", R"({"a":1})", false},
      {"JSON declared in capitals", "Application/JSON", R"({"a":1})", false},
      {"a vendor JSON type", "application/problem+json", R"({"a":1})", false},
      {"a form", "application/x-www-form-urlencoded", "a=1&b=2", false},
      {"a multipart form", "multipart/form-data; boundary=x", "--x\r\n", false},
      {"no body at all", "", "", false},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!c.contentType.empty()) headers.emplace_back("Content-Type", c.contentType);
    const Outcome out = serveCrossSite("POST", "/api/admin/site-embed", headers, c.body);
    EXPECT_EQ(out.reached, !c.refused) << c.name;
    if (c.refused) {
      EXPECT_EQ(out.status, 415) << c.name;
    }
  }
}

}  // namespace
}  // namespace vt::core
