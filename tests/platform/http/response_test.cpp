/*
 * Checks what the Response helpers leave behind: the text of a Set-Cookie value, the plain-text
 * error reply, the redirect reply and the reason phrases. Each test calls a helper on a fresh
 * object and reads back the status, headers and body, with no server running. The redirect also
 * depends on the request, since its path resolves relative targets and its method decides whether
 * a body is written.
 */
#include "platform/http/response.h"

#include <gtest/gtest.h>

namespace vt::http {
namespace {

TEST(CookieSerialize, WritesAttributesInOrder) {
  struct Case {
    Cookie cookie;
    std::string want;
  };
  Cookie full{"sid", "abc", "/", "example.com", 3600, true, true, SameSite::Strict};
  // A lifetime of 0 is written as Max-Age=0, while an unset one writes no attribute. Negative
  // values become 0 too, as the next cookie shows.
  Cookie deleting{"sid", "", "/", "", 0, true, false, SameSite::Lax};
  Cookie negative{"sid", "x", "/", "", -5, false, false, SameSite::Default};
  // The space and comma force quotes around the value, while the semicolon and inner quote are
  // dropped. The domain loses its leading dot, and the empty path writes nothing.
  Cookie quoted{"n", "a b,c;\"d", "", ".example.com", std::nullopt, false, false, SameSite::None};
  // A semicolon is cut out of the path, but an invalid domain drops the whole attribute.
  Cookie badDomain{"n", "v", "/p;x", "bad domain", std::nullopt, false, false, SameSite::Lax};
  // A name with a space cannot be sent, so the result is an empty string and not a partial cookie.
  Cookie badName;
  badName.name = "a b";
  badName.value = "v";
  const Case cases[] = {
      {full, "sid=abc; Path=/; Domain=example.com; Max-Age=3600; HttpOnly; Secure; SameSite=Strict"},
      {deleting, "sid=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax"},
      {negative, "sid=x; Path=/; Max-Age=0"},
      {quoted, "n=\"a b,cd\"; Domain=example.com; SameSite=None"},
      {badDomain, "n=v; Path=/px; SameSite=Lax"},
      {badName, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.cookie.serialize(), c.want);
}

TEST(ResponseError, WritesPlainTextLine) {
  Response res;
  // A length set for an earlier body would be wrong for the error text, so error() has to remove
  // it.
  res.setHeader("Content-Length", "99");
  res.error(404, "404 page not found");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "404 page not found\n");
  EXPECT_EQ(res.headers.get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(res.headers.get("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(res.headers.has("Content-Length"));
  EXPECT_TRUE(res.written);
}

TEST(ResponseRedirect, ResolvesAndDescribesLocation) {
  struct Case {
    std::string method, path, location;
    std::string wantLocation, wantBody;
  };
  // Relative targets resolve against the directory of the request path: "c" from "/a/b" gives
  // "/a/c", and "../up/" from "/a/b/" gives "/a/up/". The header gets percent-escapes for
  // non-ASCII bytes, whereas the link in the body keeps them and escapes "&" for HTML.
  const Case cases[] = {
      {"GET", "/a/b", "/login", "/login", "<a href=\"/login\">Found</a>.\n\n"},
      {"GET", "/a/b", "c?x=1&y=2", "/a/c?x=1&y=2", "<a href=\"/a/c?x=1&amp;y=2\">Found</a>.\n\n"},
      {"GET", "/a/b/", "../up/", "/a/up/", "<a href=\"/a/up/\">Found</a>.\n\n"},
      {"GET", "/a", "https://other.example/x", "https://other.example/x",
       "<a href=\"https://other.example/x\">Found</a>.\n\n"},
      {"GET", "/", "/中", "/%E4%B8%AD", "<a href=\"/中\">Found</a>.\n\n"},
      {"POST", "/a/b", "/done", "/done", ""},
      {"HEAD", "/a/b", "/done", "/done", ""},
  };
  for (const auto& c : cases) {
    Request req;
    req.method = c.method;
    req.path = c.path;
    Response res;
    res.redirect(req, c.location, 302);
    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(res.headers.get("Location"), c.wantLocation) << c.location;
    EXPECT_EQ(res.body, c.wantBody) << c.location;
    // GET and HEAD both get a Content-Type, though only GET gets the body; a POST gets neither.
    EXPECT_EQ(res.headers.has("Content-Type"), c.method != "POST") << c.method;
  }
}

TEST(StatusText, KnownAndUnknownCodes) {
  EXPECT_EQ(statusText(200), "OK");
  EXPECT_EQ(statusText(301), "Moved Permanently");
  EXPECT_EQ(statusText(405), "Method Not Allowed");
  EXPECT_EQ(statusText(416), "Requested Range Not Satisfiable");
  // An unknown code gives an empty phrase, so a caller has to supply its own text.
  EXPECT_EQ(statusText(599), "");
}

}  // namespace
}  // namespace vt::http
