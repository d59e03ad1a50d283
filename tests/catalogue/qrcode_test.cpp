/*
 * Drives the QR endpoint's handler directly, with no route table, contract layer or database in
 * between. The size rule is first tested as a plain function, then through the PNG that comes
 * back, whose real dimensions are read from the body. Content is checked by decoding the image
 * again, which needs zbarimg and is skipped without it. The last tests cover the byte limit and
 * the plain-text refusals.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalogue/qrcode_endpoint.h"
#include "catalogue_fixture.h"
#include "platform/http/escape.h"
#include "support/qr_decode.h"

namespace vt::catalogue {
namespace {

// The query is appended as written, so callers must percent-encode it themselves.
http::Response getQR(const std::string& query, const std::string& method = "GET") {
  http::Request req = test::getRequest("/api/qrcode?" + query);
  req.method = method;
  http::Response res;
  HandleAPIPublicQRCode(req, res);
  return res;
}

// Blank text or text that is not wholly a number gives 200, and so does a number too large to
// parse, rather than the upper bound. What does parse is clamped to 64..360: "-5" becomes 64 and
// "1000" becomes 360.
TEST(CatalogueQRCode, SizeValueIsClampedOrDefaulted) {
  struct Case {
    const char* value;
    int size;
  } cases[] = {{"", 200},    {"  ", 200},  {"abc", 200}, {"12px", 200}, {"1e3", 200},   {"99999999999999999999", 200},
               {"+-5", 200}, {"10", 64},   {"-5", 64},   {"64", 64},    {" 100 ", 100}, {"+150", 150},
               {"360", 360}, {"1000", 360}};
  for (const Case& c : cases) EXPECT_EQ(qrcodeRequestedSize(c.value), c.size) << '"' << c.value << '"';
}

TEST(CatalogueQRCode, AnswersAPngOfTheRequestedSize) {
  struct Case {
    const char* query;
    uint32_t edge;
  } cases[] = {{"data=hello&size=10", 64},
               {"data=hello&size=1000", 360},
               {"data=hello&size=abc", 200},
               {"data=hello", 200},
               {"data=hello&size=%20120%20", 120}};
  for (const Case& c : cases) {
    http::Response res = getQR(c.query);
    ASSERT_EQ(res.status, 200) << c.query;
    EXPECT_EQ(res.headers.get("Content-Type"), "image/png");
    EXPECT_EQ(res.headers.get("Cache-Control"), "public, max-age=86400");
    EXPECT_EQ(test::pngSize(res.body), std::make_pair(c.edge, c.edge)) << c.query;
  }
}

TEST(CatalogueQRCode, EncodesDataOrElseText) {
  if (!test::haveZbar()) GTEST_SKIP() << "zbarimg missing (apt-get install zbar-tools)";
  struct Case {
    std::string query;
    std::string encoded;
  } cases[] = {
      {"data=%20https://example.test/soft/Ab_9%3Fx=1%26y=2%20&text=ignored", "https://example.test/soft/Ab_9?x=1&y=2"},
      {"data=%20%20&text=%20from%20text%20", "from text"},
      {"text=only-text&size=300", "only-text"},
  };
  for (const Case& c : cases) {
    http::Response res = getQR(c.query);
    ASSERT_EQ(res.status, 200) << c.query;
    EXPECT_EQ(test::decodeQR(res.body), c.encoded) << c.query;
  }
}

TEST(CatalogueQRCode, TextLengthIsLimitedInBytes) {
  // "é" is two bytes: 1024 of them make exactly 2048 bytes.
  std::string limit = http::queryEscape(std::string(2046, 'a') + "\xC3\xA9");
  EXPECT_EQ(getQR("data=" + limit).status, 200);
  // One more byte makes 2049, the first refused length; the text parameter has the same limit.
  EXPECT_EQ(getQR("data=" + limit + "b").status, 400);
  EXPECT_EQ(getQR("text=" + std::string(2049, 'a')).status, 400);
}

TEST(CatalogueQRCode, RefusalsAnswerTheStatusText) {
  struct Case {
    const char* method;
    const char* query;
    int status;
    const char* body;
  } cases[] = {
      {"GET", "", 400, "Bad Request\n"},
      {"GET", "data=%20&text=%20", 400, "Bad Request\n"},
  };
  for (const Case& c : cases) {
    http::Response res = getQR(c.query, c.method);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.query;
    EXPECT_EQ(res.body, c.body);
    EXPECT_EQ(res.headers.get("Content-Type"), "text/plain; charset=utf-8");
  }
}

}  // namespace
}  // namespace vt::catalogue
