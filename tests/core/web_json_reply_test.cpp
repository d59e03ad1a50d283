/*
 * Pins the status, content type and exact body of the JSON replies. One table pairs a callback
 * that writes a reply with what it must produce, and the loop gives each callback a fresh
 * Response. Bodies are compared as text, so key order, escaping and the closing newline are part
 * of what callers can rely on.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/web/json_reply.h"

namespace vt::core {
namespace {

struct ReplyCase {
  const char* name;
  std::function<void(http::Response&)> write;
  int status;
  // Held without the final newline, which the loop adds before comparing.
  std::string body;
};

TEST(JSONReplyTest, Shapes) {
  const ReplyCase cases[] = {
      {"msg", [](auto& r) { jsonMsg(r, 422, false, "bad <input>"); }, 422,
       R"({"message":"bad \u003cinput\u003e","success":false})"},
      {"msg redirect", [](auto& r) { jsonMsgRedirect(r, true, "ok", "/user?a=1&b=2"); }, 200,
       R"({"message":"ok","redirect":"/user?a=1\u0026b=2","success":true})"},
      {"msg redirect kept untrimmed", [](auto& r) { jsonMsgRedirect(r, true, "ok", " /x "); }, 200,
       R"({"message":"ok","redirect":" /x ","success":true})"},
      {"msg redirect blank", [](auto& r) { jsonMsgRedirect(r, false, "no", " \t "); }, 200,
       R"({"message":"no","success":false})"},
      {"login", [](auto& r) { writeLoginJSON(r, true, "hi", "/"); }, 200,
       R"({"message":"hi","redirect":"/","success":true})"},
      {"payload none", [](auto& r) { jsonPayload(r, true); }, 200, R"({"data":{},"success":true})"},
      {"payload",
       [](auto& r) {
         // The keys go in as n, a and come out as a, n, because a Map is written in key order.
         jsonPayload(r, true, Map{{"n", 2}, {"a", "x"}});
       },
       200, R"({"data":{"a":"x","n":2},"success":true})"},
      {"err data none", [](auto& r) { writeErrData(r, 0, 400, "m"); }, 400,
       R"({"data":null,"error_code":0,"message":"m","success":false})"},
      {"err data",
       [](auto& r) {
         // The error code comes before the HTTP status in the arguments: 1003 lands in error_code
         // and 409 becomes the status.
         writeErrData(r, 1003, 409, "taken", List{1, 2});
       },
       409, R"({"data":[1,2],"error_code":1003,"message":"taken","success":false})"},
      {"unauthorized blank", [](auto& r) { jsonPayloadUnauthorized(r, "  "); }, 401,
       R"({"data":{"error":"未登录或会话已失效，请刷新页面后重新登录"},"success":false})"},
      {"unauthorized", [](auto& r) { jsonPayloadUnauthorized(r, "expired"); }, 401,
       R"({"data":{"error":"expired"},"success":false})"},
      {"forbidden blank", [](auto& r) { jsonPayloadForbidden(r, "\u3000"); }, 403,
       R"({"data":{"error":"无权访问后台"},"success":false})"},
      {"forbidden kept with blanks", [](auto& r) { jsonPayloadForbidden(r, " no way "); }, 403,
       R"({"data":{"error":" no way "},"success":false})"},
      {"error record",
       [](auto& r) {
         // Record types keep their own field order, success first. ErrorResponse writes even a
         // zero code and a blank message, whereas a bare SuccessResponse leaves out data and
         // message.
         writeJSON(r, 500, ErrorResponse{false, 0, ""});
       },
       500, R"({"success":false,"error_code":0,"message":""})"},
      {"success record bare", [](auto& r) { writeJSON(r, 200, SuccessResponse{}); }, 200, R"({"success":true})"},
      {"success record full",
       [](auto& r) {
         writeJSON(r, 201, SuccessResponse{true, Map{{"id", 9}}, "made"});
       },
       201, R"({"success":true,"data":{"id":9},"message":"made"})"},
      {"any value", [](auto& r) { writeJSON(r, 200, List{"a"}); }, 200, R"(["a"])"},
  };
  for (const auto& c : cases) {
    http::Response res;
    c.write(res);
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.headers.get("Content-Type"), "application/json; charset=utf-8") << c.name;
    EXPECT_EQ(res.body, c.body + "\n") << c.name;
  }
}

}  // namespace
}  // namespace vt::core
