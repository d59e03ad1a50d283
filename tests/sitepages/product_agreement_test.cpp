/*
 * Checks how agreement text is turned into HTML and how the back-office screen shows the result. A
 * table of strings goes straight to the formatter, while the screen test calls the handler without
 * any routing. The screen is asked first while the agreement file is absent and again after the
 * test has written one, so the order of those two halves matters.
 */
#include "sitepages/product_agreement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "sitepages_fixture.h"

namespace vt::sitepages {

using namespace vt::core;

namespace {

TEST(ProductAgreementFormatTest, HeadingsBecomeElementsAndPlainTextIsEscapedInAPre) {
  struct Case {
    const char* name;
    std::string text;
    std::string html;
  };
  // A heading line or paragraph markup switches the whole text to HTML, where other lines pass
  // through raw; text with neither is escaped and wrapped in a pre. Heading titles are escaped
  // either way. Four hashes, a missing space or an empty title do not make a heading.
  const Case cases[] = {
      {"blank", " \r\n ", ""},
      {"plain lines", "Line <one> & \"two\"\r\nit's",
       "<pre class=\"product-agreement-pre\">Line &lt;one&gt; &amp; "
       "&#34;two&#34;\nit&#39;s</pre>"},
      {"headings", "# Title\r\n\r\n## Part <1>\n  ### A & B  \ntext <b>raw</b>",
       "<h1>Title</h1>\n\n<h2>Part &lt;1&gt;</h2>\n<h3>A &amp; B</h3>\ntext <b>raw</b>"},
      {"no headings", "#### four\n#nospace\n###\n##   ",
       "<pre class=\"product-agreement-pre\">#### four\n#nospace\n###\n##</pre>"},
      {"paragraph markup", "<P>kept</P>", "<P>kept</P>"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatProductAgreementHTML(c.text), c.html) << c.name;
  EXPECT_EQ(FormatProductAgreementHTML("# T\r\nx"), FormatProductAgreementHTML("# T\nx"));
}

class ProductAgreementScreenTest : public test::SitePagesPageTest {
 protected:
  static http::Response serve(const std::string& method) {
    LocaleBinding bound("en");
    http::Request req = test::getRequest("/admin/product-agreement?vt_locale=en", "site.test");
    req.method = method;
    http::Response res;
    const SessionUser admin;
    // The first two context arguments are null and the user is a default one, so the screen has to
    // answer without either.
    const RequestContext context(nullptr, nullptr, "en", {});
    adminProductAgreement(req, res, MemberContext(context, admin));
    return res;
  }
};

// Its methods are the back-office table's (tested with the table).
TEST_F(ProductAgreementScreenTest, ShowsTheFileOrSaysItCouldNotBeRead) {
  http::Response missing = serve("GET");
  EXPECT_EQ(missing.status, 200);
  EXPECT_NE(missing.body.find("The agreement file could not be read."), std::string::npos);
  EXPECT_NE(missing.body.find("./install/product_agreement.md"), std::string::npos)
      << "the path tried is shown even when missing";

  test::writeText("install/product_agreement_en.md", "# Licence\nUse it <well>.");
  // The handler fills the body for HEAD as well, so the text can be checked here.
  http::Response shown = serve("HEAD");
  EXPECT_EQ(shown.status, 200);
  EXPECT_NE(shown.body.find("<h1>Licence</h1>\nUse it <well>."), std::string::npos);
  EXPECT_EQ(shown.body.find("could not be read"), std::string::npos);
  // A locale with a region ends at the same file: en-us reads the _en one.
  ProductAgreement loaded = LoadProductAgreementHTML("en-us");
  EXPECT_EQ(loaded.path, "./install/product_agreement_en.md");
  EXPECT_TRUE(loaded.error.empty());
}

}  // namespace
}  // namespace vt::sitepages
