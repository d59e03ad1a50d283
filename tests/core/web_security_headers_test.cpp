/*
 * Checks the response headers that the SecurityHeaders middleware adds around a handler. The fixed
 * ones are set before the handler runs, so the handler can replace them. An optional second
 * argument supplies store origins that widen the content security policy, and
 * Strict-Transport-Security is decided per request from its tls flag, its trusted-proxy mark and
 * X-Forwarded-Proto.
 */
#include <gtest/gtest.h>

#include "core/session/security_headers.h"

namespace vt::core {
namespace {

// The default inner handler does nothing, so whatever headers come back are the middleware's own.
http::Response serveWithHeaders(
    http::Request& req, http::Handler inner = [](http::Request&, http::Response&) {}) {
  http::Response res;
  SecurityHeaders(std::move(inner))(req, res);
  return res;
}

TEST(SecurityHeadersTest, SetsTheFixedHeadersThenRunsTheHandler) {
  http::Request req;
  bool ran = false;
  http::Response res = serveWithHeaders(req, [&](http::Request&, http::Response& r) {
    ran = true;
    EXPECT_EQ(r.headers.get("X-Content-Type-Options"), "nosniff");  // already set when the handler runs
    // Replaces the middleware's own value; finding DENY afterwards proves that the headers are not
    // written again once the handler returns.
    r.setHeader("X-Frame-Options", "DENY");
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(res.headers.get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(res.headers.get("Referrer-Policy"), "strict-origin-when-cross-origin");
  EXPECT_EQ(res.headers.get("X-Frame-Options"), "DENY");
  EXPECT_EQ(res.headers.get("Content-Security-Policy"),
            "default-src 'self'; img-src 'self' data: blob: https:; media-src 'self' data: blob: https:; "
            "style-src 'self' 'unsafe-inline' https:; script-src 'self' 'unsafe-inline' https:; "
            "font-src 'self' data: https:; connect-src 'self' https: wss: blob:; frame-src 'self' https:; "
            "frame-ancestors 'self'; base-uri 'self'; form-action 'self'");
  EXPECT_EQ(res.headers.get("Permissions-Policy"), "camera=(), microphone=(), geolocation=()");
  // The count catches headers that no line above names, such as Strict-Transport-Security on this
  // plain request.
  EXPECT_EQ(res.headers.all().size(), 5u);
}

TEST(SecurityHeadersTest, AdmitsTheStoreOriginsForUploadsAndMediaOnly) {
  http::Request req;
  http::Response res;
  SecurityHeaders([](http::Request&, http::Response&) {},
                  [] {
                    // The first origin must appear in connect-src and media-src, the second in
                    // img-src and media-src. Both are plain http, which the https: source does not
                    // cover, so without being named they would be blocked.
                    return StorePolicyOrigins{"http://127.0.0.1:33307", "http://files.local:9000"};
                  })(req, res);
  EXPECT_EQ(res.headers.get("Content-Security-Policy"),
            "default-src 'self'; img-src 'self' data: blob: https: http://files.local:9000; "
            "media-src 'self' data: blob: https: http://files.local:9000 http://127.0.0.1:33307; "
            "style-src 'self' 'unsafe-inline' https:; script-src 'self' 'unsafe-inline' https:; "
            "font-src 'self' data: https:; connect-src 'self' https: wss: blob: http://127.0.0.1:33307; "
            "frame-src 'self' https:; frame-ancestors 'self'; base-uri 'self'; form-action 'self'");
  EXPECT_EQ(contentSecurityPolicy({}), contentSecurityPolicy({"", ""}));
  // The local store serves both from one origin, named once.
  std::string same = contentSecurityPolicy({"http://127.0.0.1:33307", "http://127.0.0.1:33307"});
  EXPECT_NE(same.find("media-src 'self' data: blob: https: http://127.0.0.1:33307; "), std::string::npos) << same;
}

// A proxy's X-Forwarded-Proto counts only on a request that came through a trusted proxy: anyone
// can send the header to a site that is reached directly.
TEST(SecurityHeadersTest, StrictTransportSecurityOnlyOverHTTPS) {
  // In a list the first value decides, so "https, http" counts as HTTPS and "http, https" does
  // not; case and outer blanks are ignored. The connection's own TLS is enough by itself, and a
  // trusted "http" does not take it away.
  struct Case {
    bool tls;
    const char* forwardedProto;  // nullptr: header absent
    bool trusted;
    bool hsts;
  } cases[] = {
      {false, nullptr, false, false}, {true, nullptr, false, true},       {false, "https", false, false},
      {false, "https", true, true},   {false, " HTTPS ", true, true},     {false, "http", true, false},
      {false, "", true, false},       {false, "https, http", true, true}, {false, "http, https", true, false},
      {true, "http", true, true},
  };
  for (const auto& c : cases) {
    http::Request req;
    req.tls = c.tls;
    req.viaTrustedProxy = c.trusted;
    // A null pointer leaves the header out altogether, which keeps that case apart from a header
    // sent with a blank value.
    if (c.forwardedProto) req.headers.add("X-Forwarded-Proto", c.forwardedProto);
    http::Response res = serveWithHeaders(req);
    std::string label = std::string(c.tls ? "tls " : "plain ") + (c.forwardedProto ? c.forwardedProto : "(none)") +
                        (c.trusted ? " trusted" : " untrusted");
    EXPECT_EQ(res.headers.has("Strict-Transport-Security"), c.hsts) << label;
    if (c.hsts) {
      EXPECT_EQ(res.headers.get("Strict-Transport-Security"), "max-age=31536000; includeSubDomains") << label;
    }
  }
  // viaTrustedProxy is left at its default here, so the header alone must not bring
  // Strict-Transport-Security.
  http::Request forwarded;
  forwarded.headers.add("X-Forwarded-Proto", "https");
  EXPECT_FALSE(serveWithHeaders(forwarded).headers.has("Strict-Transport-Security")) << "no trust function: trust none";
}

}  // namespace
}  // namespace vt::core
