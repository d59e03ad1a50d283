/*
 * Checks how a request's body, query, cookies and router values become the fields a handler reads.
 * The multipart parser is tested directly first, then through Request, whose form() merges body
 * fields with query fields and whose files() lists the uploads. The requests are built in memory
 * by postRequest or by hand, so no server or socket is involved. Both multipart routes use the
 * same sample body, kMultipart.
 */
#include <gtest/gtest.h>

#include "platform/http/multipart.h"
#include "platform/http/request.h"

namespace vt::http {
namespace {

// Only the raw parts are filled in; form(), query() and files() have to work out the rest from the
// headers, the body and the raw query.
Request postRequest(std::string contentType, std::string body, std::string query = "") {
  Request req;
  req.method = "POST";
  req.rawQuery = std::move(query);
  req.headers.add("Content-Type", std::move(contentType));
  req.body = std::move(body);
  return req;
}

// One body that holds the awkward cases together: text before the first delimiter, a value with
// its own line break, a boundary in the middle of file data, an empty file name, and a part that
// is not form-data.
const char kMultipart[] =
    "preamble is ignored\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"title\"\r\n"
    "\r\n"
    "Hello\r\nworld\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"upload\"; filename=\"C:/Users/me/pic.png\"\r\n"
    "Content-Type: image/png\r\n"
    "\r\n"
    "\x89PNG--XyZnot-a-boundary\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"empty\"; filename=\"\"\r\n"
    "\r\n"
    "\r\n"
    "--XyZ\r\n"
    "Content-Disposition: attachment; name=\"skipped\"\r\n"
    "\r\n"
    "x\r\n"
    "--XyZ--\r\n";

TEST(Multipart, SplitsValuesAndFiles) {
  MultipartForm form = parseMultipart(kMultipart, "XyZ");
  // A part with an empty file name counts as a plain value, and the attachment part is left out of
  // both lists.
  EXPECT_EQ(form.values.items(),
            (std::vector<std::pair<std::string, std::string>>{{"title", "Hello\r\nworld"}, {"empty", ""}}));
  ASSERT_EQ(form.files.size(), 1u);
  EXPECT_EQ(form.files[0].field, "upload");
  // Only the last component of the client's path is kept.
  EXPECT_EQ(form.files[0].filename, "pic.png");
  EXPECT_EQ(form.files[0].contentType, "image/png");
  // "--XyZ" ends a part only at the start of a line, so here it stays in the data.
  EXPECT_EQ(form.files[0].data, "\x89PNG--XyZnot-a-boundary");
}

TEST(Multipart, KeepsPartsBeforeATruncation) {
  std::string body = kMultipart;
  // Cuts the body three bytes into the image, leaving the upload without a closing delimiter: the
  // title before it survives and the half-read file is dropped.
  body.resize(body.find("\x89PNG") + 3);
  MultipartForm form = parseMultipart(body, "XyZ");
  EXPECT_EQ(form.values.get("title"), "Hello\r\nworld");
  EXPECT_TRUE(form.files.empty());
  // An empty boundary, or a body without the delimiter, yields an empty form instead of an error.
  EXPECT_TRUE(parseMultipart(kMultipart, "").values.items().empty());
  EXPECT_TRUE(parseMultipart("no delimiter here", "XyZ").values.items().empty());
}

TEST(RequestForm, MergesBodyBeforeQuery) {
  Request req = postRequest("application/x-www-form-urlencoded; charset=UTF-8", "a=body&b=2", "a=query&c=3");
  // Body values come first, so get("a") on the merged form finds "body", while query() still sees
  // only "query".
  EXPECT_EQ(req.form().all("a"), (std::vector<std::string>{"body", "query"}));
  EXPECT_EQ(req.form().get("b"), "2");
  EXPECT_EQ(req.form().get("c"), "3");
  EXPECT_EQ(req.query().get("a"), "query");
}

TEST(RequestForm, ReadsMultipartBodiesAndFiles) {
  Request req = postRequest("multipart/form-data; boundary=\"XyZ\"", kMultipart, "title=fromquery");
  EXPECT_EQ(req.form().get("title"), "Hello\r\nworld");
  ASSERT_EQ(req.files().size(), 1u);
  EXPECT_EQ(req.files()[0].filename, "pic.png");
}

TEST(RequestForm, IgnoresBodiesOfOtherMethodsAndTypes) {
  Request get = postRequest("application/x-www-form-urlencoded", "a=1", "q=2");
  // The body has a form type, so the method alone is what keeps "a" out of the form.
  get.method = "GET";
  EXPECT_FALSE(get.form().has("a"));
  EXPECT_EQ(get.form().get("q"), "2");
  Request json = postRequest("application/json", "{\"a\":1}");
  EXPECT_TRUE(json.form().items().empty());
  EXPECT_TRUE(json.files().empty());
}

TEST(RequestCookie, FindsValidCookies) {
  Request req;
  // Quotes around a value are stripped, a backslash makes the cookie invalid, and a name without
  // "=" has an empty value. With "session" in both headers, the first one wins.
  req.headers.add("Cookie", "session=abc; theme=\"dark\"; bad=a\\b; flag; =novalue");
  req.headers.add("Cookie", "later=1; session=second");
  struct Case {
    std::string name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"session", "abc"}, {"theme", "dark"}, {"bad", std::nullopt},
      {"flag", ""},       {"later", "1"},    {"missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(req.cookie(c.name), c.want) << c.name;
}

TEST(RequestPathValue, ReadsRouterValues) {
  Request req;
  req.pathValues = {{"ref", "abc"}};
  EXPECT_EQ(req.pathValue("ref"), "abc");
  // A name the pattern did not bind reads as an empty string.
  EXPECT_EQ(req.pathValue("id"), "");
}

}  // namespace
}  // namespace vt::http
