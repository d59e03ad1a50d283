/*
 * Checks how the router chooses a handler, redirects, refuses a request or rejects a pattern. Most
 * tests build a router with routerOf, whose handlers answer with their own pattern, and send
 * requests through serveRoute, so the reply body tells which route won. Bound path values come
 * back as X-Value- headers. The last tests look at registration itself: which pairs of patterns
 * conflict, which texts do not parse, and how two patterns compare. That comparison is what makes
 * the result independent of the order of registration.
 */
#include "platform/http/router.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt::http {
namespace {

// A router whose handlers answer with the pattern they were registered under.
Router routerOf(const std::vector<std::string>& patterns) {
  Router router;
  for (const std::string& p : patterns) {
    // The pattern is captured by copy because the handler outlives this loop and the caller's
    // list. A refused pattern is reported here, before it can show up as a puzzling routing
    // failure.
    EXPECT_TRUE(router.handle(p, [p](Request&, Response& res) { res.write(200, "text/plain", p); }).has_value()) << p;
  }
  return router;
}

// Calls the router directly with a request split the way a server would split it: "/admin?x=1"
// becomes the path "/admin" and the query "x=1".
Response serveRoute(const Router& router, std::string method, std::string target) {
  Request req;
  req.method = std::move(method);
  req.target = target;
  std::size_t q = target.find('?');
  req.rawPath = target.substr(0, q);
  if (q != std::string::npos) req.rawQuery = target.substr(q + 1);
  // The path is left undecoded here, so expected values such as "a/b" for "a%2Fb" come from the
  // router's own unescaping.
  req.path = req.rawPath;
  Response res;
  router(req, res);
  // The request ends with this function, so its path values are copied into the reply. Redirects
  // and refusals are left as the router wrote them.
  if (res.status == 200) {
    for (const auto& [k, v] : req.pathValues) res.headers.add("X-Value-" + k, v);
  }
  return res;
}

// The shape of the site's own table: a catch-all "/" means every request reaches some handler.
const std::vector<std::string> kSitePatterns = {
    "GET /soft/{ref}/download",
    "GET /soft/{ref}",
    "GET /soft",
    "GET /help",
    "GET /{stem}",
    "/",
    "GET /admin/ota-list",
    "GET /admin/",
    "POST /admin/",
    "GET /admin",
    "POST /admin",
    "GET /cache/logo/",
    "/cache/",
    "GET /robots.txt",
    "HEAD /robots.txt",
    "GET /logout",
    "GET /files/{rest...}",
    "GET /exact/{$}",
    "POST /api/soft/{ref}/comment/{comment_id}/like",
};

// wantPattern is compared with the body, since the handlers answer with their pattern; each entry
// of wantValues is compared with one X-Value- header.
struct RouteCase {
  std::string method, target;
  std::string wantPattern;
  std::vector<std::pair<std::string, std::string>> wantValues;
};

// A HEAD request falls back to the GET pattern unless a HEAD pattern exists, as for robots.txt.
// With "/" in the table, a wrong method lands there instead of getting a 405, and "/cache" goes to
// "/{stem}" instead of being redirected to "/cache/". An escaped slash stays within its segment:
// "a%2Fb" binds as one ref.
const RouteCase kRouteCases[] = {
    {"GET", "/soft/abc/download", "GET /soft/{ref}/download", {{"ref", "abc"}}},
    {"GET", "/soft/abc", "GET /soft/{ref}", {{"ref", "abc"}}},
    {"GET", "/soft/a%2Fb", "GET /soft/{ref}", {{"ref", "a/b"}}},
    {"GET", "/soft", "GET /soft", {}},
    {"HEAD", "/soft", "GET /soft", {}},
    {"DELETE", "/soft", "/", {}},
    {"GET", "/help", "GET /help", {}},
    {"GET", "/h%65lp", "GET /help", {}},  // segments compare unescaped
    {"GET", "/about-us", "GET /{stem}", {{"stem", "about-us"}}},
    {"POST", "/about-us", "/", {}},
    {"GET", "/two/segments", "/", {}},
    {"GET", "/", "/", {}},
    {"POST", "/", "/", {}},
    {"GET", "/admin/ota-list", "GET /admin/ota-list", {}},
    {"GET", "/admin/users/7", "GET /admin/", {}},
    {"GET", "/admin/", "GET /admin/", {}},
    {"POST", "/admin/users", "POST /admin/", {}},
    {"GET", "/admin", "GET /admin", {}},
    {"PUT", "/admin", "/", {}},
    {"GET", "/cache/logo/site.png", "GET /cache/logo/", {}},
    {"HEAD", "/cache/logo/site.png", "GET /cache/logo/", {}},
    {"POST", "/cache/logo/site.png", "/cache/", {}},
    {"GET", "/cache/install.lock", "/cache/", {}},
    {"GET", "/cache", "GET /{stem}", {{"stem", "cache"}}},
    {"GET", "/robots.txt", "GET /robots.txt", {}},
    {"HEAD", "/robots.txt", "HEAD /robots.txt", {}},
    {"HEAD", "/logout", "GET /logout", {}},
    {"GET", "/files/x/y%20z/w", "GET /files/{rest...}", {{"rest", "x/y z/w"}}},
    {"GET", "/files/", "GET /files/{rest...}", {{"rest", ""}}},
    {"GET", "/exact/", "GET /exact/{$}", {}},
    {"GET", "/exact/more", "/", {}},
    {"POST",
     "/api/soft/s1/comment/42/like",
     "POST /api/soft/{ref}/comment/{comment_id}/like",
     {{"ref", "s1"}, {"comment_id", "42"}}},
};

// The parameter says whether the patterns are registered in reverse.
class RouterPrecedence : public ::testing::TestWithParam<bool> {};

TEST_P(RouterPrecedence, MostSpecificPatternWinsInAnyOrder) {
  std::vector<std::string> patterns = kSitePatterns;
  // If the first or last match won, one of the two orders would send some request to the wrong
  // handler.
  if (GetParam()) std::reverse(patterns.begin(), patterns.end());
  Router router = routerOf(patterns);
  for (const auto& c : kRouteCases) {
    Response res = serveRoute(router, c.method, c.target);
    EXPECT_EQ(res.status, 200) << c.method << " " << c.target;
    EXPECT_EQ(res.body, c.wantPattern) << c.method << " " << c.target;
    // Only the listed values are checked; an extra value bound by the router would not fail the
    // row.
    for (const auto& [name, value] : c.wantValues) {
      EXPECT_EQ(res.headers.get("X-Value-" + name), value) << c.target << " " << name;
    }
  }
}

// Bool() runs the test twice, with false and with true.
INSTANTIATE_TEST_SUITE_P(RegistrationOrder, RouterPrecedence, ::testing::Bool());

TEST(RouterRedirects, CleansPathsAndAddsSubtreeSlash) {
  Router site = routerOf(kSitePatterns);
  // Without the catch-all "/" and the exact "/admin", a path that lacks its trailing slash has no
  // match of its own, which is what leads to the added slash.
  Router bare = routerOf({"GET /admin/", "/any/", "GET /items/{id}", "GET /docs/{$}"});
  struct Case {
    const Router* router;
    std::string method, target, wantLocation;
  };
  // The query survives both kinds of redirect. Cleaning and slash adding happen in one step:
  // "/a/../admin" goes straight to "/admin/" and not by way of "/admin". The redirect applies to
  // POST and DELETE as well as to GET.
  const Case cases[] = {
      {&site, "GET", "//a/../b", "/b"},
      {&site, "GET", "/soft/./x?q=1", "/soft/x?q=1"},
      {&site, "POST", "/admin//users", "/admin/users"},
      {&site, "GET", "/soft/x/..", "/soft"},
      {&bare, "GET", "/admin", "/admin/"},
      {&bare, "HEAD", "/admin?x=1", "/admin/?x=1"},
      {&bare, "DELETE", "/any", "/any/"},
      {&bare, "GET", "/docs", "/docs/"},
      {&bare, "GET", "/a/../admin", "/admin/"},
  };
  for (const auto& c : cases) {
    Response res = serveRoute(*c.router, c.method, c.target);
    EXPECT_EQ(res.status, 301) << c.target;
    EXPECT_EQ(res.headers.get("Location"), c.wantLocation) << c.target;
  }
  EXPECT_EQ(serveRoute(bare, "GET", "/admin").body, "<a href=\"/admin/\">Moved Permanently</a>.\n\n");
}

TEST(RouterRefusals, AnswersMethodNotAllowedOrNotFound) {
  // There is no catch-all here, since it would take every request that should be refused.
  Router router = routerOf({"GET /admin/", "POST /only-post", "GET /items/{id}", "PUT /items/{id}"});
  struct Case {
    std::string method, target;
    int wantStatus;
    std::string wantAllow;
  };
  // A path known under other methods gives 405 with those methods in Allow, where a GET pattern
  // also stands for HEAD. "POST /admin" is a 405 because the slash redirect exists only for the
  // methods of "/admin/". "/items/" is a 404, since {id} does not match an empty segment.
  const Case cases[] = {
      {"GET", "/nothing", 404, ""},
      {"GET", "/only-post", 405, "POST"},
      {"DELETE", "/items/3", 405, "GET, HEAD, PUT"},
      {"POST", "/admin", 405, "GET, HEAD"},
      {"GET", "/items/", 404, ""},
  };
  for (const auto& c : cases) {
    Response res = serveRoute(router, c.method, c.target);
    EXPECT_EQ(res.status, c.wantStatus) << c.method << " " << c.target;
    EXPECT_EQ(res.headers.get("Allow"), c.wantAllow) << c.method << " " << c.target;
    EXPECT_EQ(res.body, c.wantStatus == 404 ? "404 page not found\n" : "Method Not Allowed\n");
  }
}

TEST(RouterRegistration, RefusesConflictsAndMalformedPatterns) {
  // Two patterns conflict when they match the same requests, or share some while each also has its
  // own. "GET /a/" and "/a/b" both take GET /a/b, but only the first takes GET /a/c and only the
  // second takes POST /a/b, so neither is more specific.
  const std::pair<std::string, std::string> conflicts[] = {
      {"GET /a/{x}", "GET /a/{y}"}, {"GET /a/", "/a/b"},     {"/{x}/b", "/a/{y}"},
      {"GET /x", "GET /x"},         {"/a/{rest...}", "/a/"}, {"GET /a/{x...}", "GET /a/{y...}"},
  };
  for (const auto& [first, second] : conflicts) {
    Router router;
    ASSERT_TRUE(router.handle(first, [](Request&, Response&) {}).has_value()) << first;
    // The router is fresh for each pair, so the refusal can only come from the first pattern.
    Status st = router.handle(second, [](Request&, Response&) {});
    ASSERT_FALSE(st.has_value()) << first << " vs " << second;
    EXPECT_NE(st.error().message.find("conflicts with"), std::string::npos);
  }
  // These pairs either share no request or have one pattern wholly inside the other, so there is
  // always a clear winner.
  const std::pair<std::string, std::string> compatible[] = {
      {"GET /x", "HEAD /x"}, {"GET /x", "POST /x"}, {"/a/{x}", "/a/b"},
      {"/a/", "/a/b/"},      {"/a/{$}", "/a/"},     {"/", "GET /{x}"},
  };
  for (const auto& [first, second] : compatible) {
    Router router;
    ASSERT_TRUE(router.handle(first, [](Request&, Response&) {}).has_value()) << first;
    EXPECT_TRUE(router.handle(second, [](Request&, Response&) {}).has_value()) << first << " vs " << second;
  }
  // Among the reasons: a method without a path, a path without a leading slash, an unclosed brace,
  // something after {x...} or {$}, a name that starts with a digit or is used twice, a wildcard
  // that fills only part of a segment, and a method with a character not allowed in one.
  const std::string malformed[] = {"GET",    "GET a",   "",         "/a/{x", "/a/{x...}/b",
                                   "/{$}/x", "/a/{1x}", "/{x}/{x}", "/a{x}", "G(T /x"};
  for (const auto& p : malformed) {
    Router router;
    EXPECT_FALSE(router.handle(p, [](Request&, Response&) {}).has_value()) << p;
  }
}

TEST(RoutePatternRelation, OrdersBySubsetOfRequests) {
  struct Case {
    std::string a, b;
    PatternRelation want;
  };
  // The relation reads from the first pattern to the second. "HEAD /a" is more specific than "GET
  // /a" because GET patterns answer HEAD as well. "/a" and "/a/" share nothing, as the subtree
  // pattern does not match the bare path.
  const Case cases[] = {
      {"/a/b", "/a/{x}", PatternRelation::MoreSpecific}, {"/a/", "/a/b/", PatternRelation::MoreGeneral},
      {"GET /a", "/a", PatternRelation::MoreSpecific},   {"HEAD /a", "GET /a", PatternRelation::MoreSpecific},
      {"GET /a", "POST /a", PatternRelation::Disjoint},  {"/{x}", "/", PatternRelation::MoreSpecific},
      {"/a/{x}", "/a/{$}", PatternRelation::Disjoint},   {"/{x}/b", "/a/{y}", PatternRelation::Overlaps},
      {"/a", "/a/", PatternRelation::Disjoint},
  };
  for (const auto& c : cases) {
    auto a = RoutePattern::parse(c.a);
    auto b = RoutePattern::parse(c.b);
    // Stops here if either text failed to parse, since both results are dereferenced next.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->compare(*b), c.want) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace vt::http
