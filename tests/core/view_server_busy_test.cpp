#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/view/server_busy.h"

namespace vt::core {
namespace {

// The server's refusal is in the request's own form, as far as its path and headers tell: the
// scripts that call /api/ or ask for JSON read a JSON failure, a browser a page.
TEST(ServerBusyTest, AnswersInTheRequestsOwnForm) {
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    bool json;
  } cases[] = {
      {"a page", "/user/items", {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}}, false},
      {"a page, no Accept", "/", {}, false},
      {"an API call", "/api/item/1/like", {}, true},
      {"a script's call", "/user/items", {{"X-Requested-With", "XMLHttpRequest"}}, true},
      {"asking for JSON", "/source", {{"Accept", "application/json"}}, true},
      {"JSON or a page", "/source", {{"Accept", "application/json, text/html"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::Request req;
    req.method = "GET";
    req.path = c.path;
    req.rawPath = c.path;
    req.target = c.path;
    for (const auto& [name, value] : c.headers) req.headers.add(name, value);
    http::Response res;
    writeServerBusy(req, res);
    EXPECT_EQ(res.status, 503);
    EXPECT_EQ(res.headers.get("Cache-Control"), "no-store");
    if (c.json) {
      EXPECT_TRUE(res.headers.get("Content-Type").starts_with("application/json"));
      EXPECT_TRUE(res.body.starts_with(R"({"data":null,"error_code":503,"message":")")) << res.body;
      EXPECT_NE(res.body.find(R"("success":false})"), std::string::npos) << res.body;
    } else {
      EXPECT_EQ(res.headers.get("Content-Type"), "text/html; charset=utf-8");
      EXPECT_TRUE(res.body.starts_with("<!DOCTYPE html>")) << res.body;
      EXPECT_NE(res.body.find("<title>"), std::string::npos) << res.body;
    }
  }
}

}  // namespace
}  // namespace vt::core
