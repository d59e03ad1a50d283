// Posted text must be storable: valid UTF-8 without NUL bytes, in every form and JSON body.
#include <gtest/gtest.h>

#include <string>

#include "core/route/posted_text.h"
#include "core/site_request_support.h"

namespace vt::core {

namespace {

// Runs one table of requests through checkPostedText and checks whether the returned Status holds
// a value. Each row gives the method, content type, body and query, and the loop builds a new
// request from them, so rows do not depend on each other or on their order. A refusal must also
// carry the InvalidInput kind and one fixed message key. The limits of the check are rows too: the
// bytes of an uploaded file, a body that does not parse as JSON, and a GET query all pass.
TEST(PostedText, EveryPostedValueMustBeStorableText) {
  const std::string boundary = "----b";
  // Writes a text field followed by a file part. The delimiter is the header's boundary with two
  // more dashes, so "----b" becomes "------b". The values are std::string with explicit lengths
  // where they hold a NUL, as a bare literal would end there.
  auto multipart = [&](const std::string& field, const std::string& value, const std::string& fileBytes) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"\r\n\r\n" + value + "\r\n--" +
           boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n" +
           "Content-Type: application/octet-stream\r\n\r\n" + fileBytes + "\r\n--" + boundary + "--\r\n";
  };
  // The bad form bytes differ in kind: in %C3%28 the lead byte C3 is followed by 28, which is no
  // continuation byte, while %C0%AF spells "/" in two bytes where one is enough.
  struct Case {
    const char* name;
    const char* method;
    std::string contentType;
    std::string body;
    std::string query;
    bool storable;
  } cases[] = {
      {"plain form", "POST", "application/x-www-form-urlencoded", "title=%E4%BD%A0%E5%A5%BD&x=1", "", true},
      {"NUL in a form value", "POST", "application/x-www-form-urlencoded", "title=a%00b", "", false},
      {"NUL in a form name", "POST", "application/x-www-form-urlencoded", "ti%00tle=a", "", false},
      {"invalid UTF-8 in a form value", "POST", "application/x-www-form-urlencoded", "title=%C3%28", "", false},
      {"an overlong encoding", "POST", "application/x-www-form-urlencoded", "title=%C0%AF", "", false},
      {"NUL in a query value the form merges", "POST", "application/x-www-form-urlencoded", "a=1", "id=%00", false},
      {"multipart text field", "POST", "multipart/form-data; boundary=" + boundary,
       multipart("title", "fine", std::string("\0\xff\xfe", 3)), "", true},
      {"NUL in a multipart text field", "POST", "multipart/form-data; boundary=" + boundary,
       multipart("title", std::string("a\0b", 3), "x"), "", false},
      {"invalid UTF-8 in a multipart text field", "POST", "multipart/form-data; boundary=" + boundary,
       multipart("title", "\xff", "x"), "", false},
      {"JSON", "POST", "application/json", R"({"content":"\u4f60\u597d","n":[1,{"k":"v"}]})", "", true},
      {"escaped NUL in a JSON string", "POST", "application/json", R"({"content":"a\u0000b"})", "", false},
      {"escaped NUL deep in a JSON array", "POST", "application/json", R"({"a":[[{"b":["\u0000"]}]]})", "", false},
      {"escaped NUL in a JSON key", "POST", "application/problem+json", R"({"a\u0000":1})", "", false},
      {"raw invalid UTF-8 in JSON", "POST", "application/json", "{\"content\":\"\xc3\x28\"}", "", false},
      {"a body that is no JSON is its handler's", "POST", "application/json", "not json", "", true},
      {"reads are not checked", "GET", "", "", "q=%00", true},
  };
  for (const Case& c : cases) {
    http::Request req = test::getRequest(c.query.empty() ? "/api/x" : "/api/x?" + c.query);
    req.method = c.method;
    if (!c.contentType.empty()) req.headers.set("Content-Type", c.contentType);
    req.body = c.body;
    Status checked = checkPostedText(req);
    EXPECT_EQ(checked.has_value(), c.storable) << c.name;
    // Guarded because error() may be read only when there is no value; a row wrongly accepted has
    // already failed above.
    if (!checked) {
      EXPECT_EQ(checked.error().kind, ErrorKind::InvalidInput) << c.name;
      EXPECT_EQ(checked.error().message, "error_posted_text_invalid") << c.name;
    }
  }
}

}  // namespace
}  // namespace vt::core
