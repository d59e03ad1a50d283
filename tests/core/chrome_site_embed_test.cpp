/*
 * Checks custom HTML for the page head and footer from validation through storage to the template.
 * The head accepts just meta and link tags and comments, while the footer also takes scripts and
 * ordinary markup, each with its own length limit. Saving validates both texts before it touches
 * the file or the copy in memory, and pages are filled from that copy. Loading replaces the copy
 * with what the file holds, or with empty texts when the file cannot be used.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/chrome/embed_sanitize.h"
#include "core/chrome/site_embed_store.h"
#include "core/chrome_test_support.h"

namespace vt::core {
namespace {

TEST(ChromeEmbedSanitizeTest, HeadHTML) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;  // when err is empty
    std::string err;
  };
  const std::string scriptOnly = "only <meta>, <link> tags and HTML comments are allowed in head meta HTML";
  // Several inputs break more than one rule, which fixes the order of the checks. The body row
  // also holds a script, yet gets the forbidden-tag message; the javascript link is reported for
  // its protocol and not as a relative address. Accepted tags are rejoined with single newlines
  // whatever spacing stood between them. In the last row the tag is 15 characters long, so length
  // 16 takes in the NUL, which a plain C string would drop.
  const Case cases[] = {
      {"blank", "  \n ", "", ""},
      {"one tag per line", R"( <meta name="a" content="b"> <!-- note -->   <link rel="icon" href="/x.ico"> )",
       "<meta name=\"a\" content=\"b\">\n<!-- note -->\n<link rel=\"icon\" href=\"/x.ico\">", ""},
      {"protocol-relative link", R"(<link rel="stylesheet" href="//cdn.example.com/a.css">)",
       R"(<link rel="stylesheet" href="//cdn.example.com/a.css">)", ""},
      {"script tag", "<script src=\"/a.js\"></script>", "", scriptOnly},
      {"body tag first", "<body><script></script>", "", "forbidden HTML tags are not allowed"},
      {"text between tags", "<meta name=a> hello <meta name=b>", "",
       "head meta HTML must contain only meta/link tags and comments"},
      {"relative link", R"(<link rel="icon" href="img/x.ico">)", "",
       "resource URLs must use http(s), //, or site-relative paths"},
      {"event handler", R"x(<meta name="a" onload="x()">)x", "", "inline event attributes are not allowed"},
      {"javascript address", "<link href='javascript:alert(1)'>", "",
       "javascript:/vbscript: protocols are not allowed"},
      {"data html", "<link href=\"data: text/html;base64,xx\">", "", "data:text/html is not allowed"},
      {"NUL byte", std::string("<meta name=\"a\">\0", 16), "", "illegal control characters are not allowed"},
  };
  for (const Case& c : cases) {
    auto got = SanitizeCustomMetaHTML(c.in);
    // An empty err marks an accepted input. Expected output alone could not tell, since the blank
    // row is accepted with empty output.
    if (c.err.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message;
      EXPECT_EQ(*got, c.out) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message, c.err) << c.name;
    }
  }
}

TEST(ChromeEmbedSanitizeTest, HeadLengthCountsBytes) {
  std::string tag = "<meta name=\"x\" content=\"";
  // Builds a valid tag of exactly total bytes. The prefix is 24 long and the ending 2, so 8192
  // needs 8166 filler characters.
  auto sized = [&](std::size_t total) { return tag + std::string(total - tag.size() - 2, 'a') + "\">"; };
  EXPECT_TRUE(SanitizeCustomMetaHTML(sized(8192)));
  auto over = SanitizeCustomMetaHTML(sized(8193));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "content exceeds max length (8192 characters)");
  std::string chinese;
  // 3000 characters of three bytes each make 9000 bytes, over the limit of 8192 although the
  // character count is far below it.
  for (int i = 0; i < 3000; ++i) chinese += "字";
  EXPECT_FALSE(SanitizeCustomMetaHTML("<meta content=\"" + chinese + "\">"));
}

TEST(ChromeEmbedSanitizeTest, FooterHTML) {
  struct Case {
    const char* name;
    std::string in;
    std::string err;  // empty: accepted unchanged after trimming
  };
  // The text inside a script element is not searched for javascript: or handler names, but the
  // attributes of the script tag itself are, so onload is refused. An image source must be
  // absolute or start with a slash, while an ordinary link may point to an anchor.
  const Case cases[] = {
      {"inline script mentioning javascript:", "<script>var u = 'javascript:void(0)'; el.onclick = f;</script>", ""},
      {"external script", "<div>hi</div><script src=\"https://x.example/a.js\" async></script>", ""},
      {"script with onload", "<script src=\"/a.js\" onload=\"go()\"></script>",
       "inline event attributes are not allowed"},
      {"iframe", "<iframe src=\"https://x\"></iframe>", "forbidden HTML tags are not allowed"},
      {"javascript link", "<a href=\"javascript:go()\">x</a>", "javascript:/vbscript: protocols are not allowed"},
      {"relative image", "<img src=\"a.png\">", "resource URLs must use http(s), //, or site-relative paths"},
      {"anchor link", "<a href=\"#top\">top</a>", ""},
  };
  for (const Case& c : cases) {
    // The added whitespace tests trimming: the accepted result has to equal the input without it.
    auto got = SanitizeCustomFooterHTML("  " + c.in + "\n");
    if (c.err.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message;
      EXPECT_EQ(*got, c.in) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message, c.err) << c.name;
    }
  }
  // One byte over the footer limit. Plain text is enough here, since the footer does not insist on
  // tags.
  auto big = SanitizeCustomFooterHTML(std::string(32769, 'a'));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message, "content exceeds max length (32768 characters)");
}

class ChromeSiteEmbedStoreTest : public ::testing::Test {
 protected:
  // GoogleTest calls TearDown before the fixture's members are destroyed, so this reload still
  // sees the test's own directory. Both tests end with empty texts or an unreadable file, which is
  // what leaves the memory empty.
  void TearDown() override { LoadSiteEmbedCache(); }  // leave no texts behind for other tests

  test::ScopedWorkdir workdir;
};

TEST_F(ChromeSiteEmbedStoreTest, SaveWritesTheFileAtomicallyAndServesPages) {
  // The texts are held process-wide, so the test first loads from its empty directory to start
  // from a known state.
  LoadSiteEmbedCache();
  EXPECT_EQ(GetSiteEmbed(), (std::pair<std::string, std::string>{"", ""}));

  ASSERT_TRUE(SaveSiteEmbed("<meta name=\"a\"> <meta name=\"b\">", " <p>foot</p> "));
  EXPECT_EQ(GetSiteEmbed(),
            (std::pair<std::string, std::string>{"<meta name=\"a\">\n<meta name=\"b\">", "<p>foot</p>"}));
  std::filesystem::path file = workdir.root() / kSiteEmbedFile;
  EXPECT_EQ(test::readFileBytes(file),
            "{\n  \"custom_meta_html\": \"\\u003cmeta name=\\\"a\\\"\\u003e\\n\\u003cmeta name=\\\"b\\\"\\u003e\",\n"
            "  \"custom_footer_html\": \"\\u003cp\\u003efoot\\u003c/p\\u003e\"\n}");
  EXPECT_EQ(test::fileMode(file), std::filesystem::perms(0644));
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

  Map page{{"CurrentPage", "admin-site-embed"}};
  ApplySiteEmbedToTemplate(page);
  // The value must be of the HTML kind, not a plain string. The pointer is null for other kinds,
  // so this has to hold before the next line dereferences it.
  ASSERT_NE(page["CustomHeadHTML"].asHtml(), nullptr);
  EXPECT_EQ(page["CustomHeadHTML"].asHtml()->html, "<meta name=\"a\">\n<meta name=\"b\">");
  EXPECT_EQ(page["CustomFooterHTML"].asHtml()->html, "<p>foot</p>");
  // An admin page still receives the footer text in its fields; this flag is what tells the
  // template not to show it.
  EXPECT_EQ(page["ShowCustomFooterEmbed"], Value(false));

  // A reload reads back what was saved.
  LoadSiteEmbedCache();
  EXPECT_EQ(GetSiteEmbed().second, "<p>foot</p>");

  // A refused text changes neither the file nor memory.
  std::string before = test::readFileBytes(file);
  auto refused = SaveSiteEmbed("<script>", "");
  ASSERT_FALSE(refused);
  // The prefix names the text that failed, as both are submitted together.
  EXPECT_EQ(refused.error().message,
            "meta HTML validation failed: only <meta>, <link> tags and HTML comments are allowed in head meta HTML");
  auto footerRefused = SaveSiteEmbed("", "<iframe>");
  ASSERT_FALSE(footerRefused);
  EXPECT_EQ(footerRefused.error().message, "footer HTML validation failed: forbidden HTML tags are not allowed");
  // Taken before the two refused saves, so a match proves that neither wrote to the file.
  EXPECT_EQ(test::readFileBytes(file), before);
  EXPECT_EQ(GetSiteEmbed().second, "<p>foot</p>");

  // Saving two empty texts clears both; blank texts leave page fields alone.
  ASSERT_TRUE(SaveSiteEmbed("", ""));
  EXPECT_EQ(GetSiteEmbed(), (std::pair<std::string, std::string>{"", ""}));
  Map plain;
  ApplySiteEmbedToTemplate(plain);
  // The head field is left unset rather than set to an empty string, while the footer flag is
  // filled in regardless; a page without a name counts as public.
  EXPECT_FALSE(plain.contains("CustomHeadHTML"));
  EXPECT_EQ(plain["ShowCustomFooterEmbed"], Value(true));
}

TEST_F(ChromeSiteEmbedStoreTest, BrokenOrUnreadableFileLeavesTheEmbedsEmpty) {
  // Puts texts into memory first. Otherwise the empty result below would not show that a failed
  // load clears them.
  ASSERT_TRUE(SaveSiteEmbed("<meta name=\"a\">", "<p>x</p>"));
  workdir.write(kSiteEmbedFile, "{\"custom_meta_html\": \"<meta");  // cut short by hand
  LoadSiteEmbedCache();
  EXPECT_EQ(GetSiteEmbed(), (std::pair<std::string, std::string>{"", ""}));

  // Valid JSON this time, but a number where a string belongs; it must not turn into the text "5".
  workdir.write(kSiteEmbedFile, "{\"custom_meta_html\": 5}");
  LoadSiteEmbedCache();
  EXPECT_EQ(GetSiteEmbed().first, "");

  std::filesystem::remove(workdir.root() / kSiteEmbedFile);
  // The file is removed first because a directory cannot be created over it. The path then exists
  // but cannot be read, unlike a missing file.
  std::filesystem::create_directory(workdir.root() / kSiteEmbedFile);  // reading a directory fails
  LoadSiteEmbedCache();
  EXPECT_EQ(GetSiteEmbed().first, "");
}

// The name is trimmed before the test, so " admin-login" is still recognised. The match is on the
// prefix "admin-", which by itself is enough, while "user-admin" has it at the wrong end and keeps
// the footer.
TEST(ChromeSiteEmbedPageTest, FooterEmbedIsLeftOutOfBackOfficePages) {
  EXPECT_FALSE(showCustomFooterEmbedForPage(" admin-login"));
  EXPECT_FALSE(showCustomFooterEmbedForPage("admin-"));
  EXPECT_TRUE(showCustomFooterEmbedForPage(""));
  EXPECT_TRUE(showCustomFooterEmbedForPage("home"));
  EXPECT_TRUE(showCustomFooterEmbedForPage("user-admin"));
}

}  // namespace
}  // namespace vt::core
