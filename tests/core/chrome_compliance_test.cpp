/*
 * Follows the compliance settings from their JSON file to the public page: loading with defaults,
 * validated saving, the view handed to templates, and the sections merged into the privacy text.
 * Loaded settings are cached for the whole process, so the fixture clears that cache around each
 * test, and a test that wants a fresh read from disk clears it again. The sanitiser and the
 * section builder are also tested alone, without the fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/brand/brand_texts.h"
#include "core/chrome/compliance_html.h"
#include "core/chrome/compliance_store.h"
#include "core/chrome_test_support.h"

namespace vt::core {
namespace {

class ChromeComplianceTest : public test::ChromeConfigTest {
 protected:
  // The skip returns from SetUp at once, so neither the config nor the cache is touched in that
  // build, and the test body does not run. TearDown still does, so it must not rely on anything
  // set up here.
  void SetUp() override {
    if (IsQuenmira()) GTEST_SKIP() << "compliance is not offered in this build";
    loadConfig();
    resetComplianceCacheForTest();
  }
  // Without this the next test could be answered from this one's settings instead of its own file.
  void TearDown() override { resetComplianceCacheForTest(); }

  std::filesystem::path file() const { return workdir.root() / kComplianceFile; }

  // Spreads the struct over the positional arguments. All but the first are texts, so two swapped
  // ones would still compile; keep the order link, title, body for GDPR and CCPA, then the cookie
  // title and body.
  static Status save(const ComplianceSettings& s) {
    return SaveComplianceSettings(s.Enabled, s.GDPRLink, s.GDPRTitle, s.GDPRBody, s.CCPALink, s.CCPATitle, s.CCPABody,
                                  s.CookieTitle, s.CookieBody);
  }
};

TEST_F(ChromeComplianceTest, WithoutAFileTheDefaultsApplySwitchedOff) {
  ComplianceSettings s = LoadComplianceSettings();
  EXPECT_EQ(s, defaultComplianceSettings());
  EXPECT_FALSE(s.Enabled);
  EXPECT_EQ(s.GDPRLink, "Data rights & GDPR");
  EXPECT_EQ(s.CookieTitle, "Cookies & privacy");
  // While switched off, the view is the blank default one and carries none of the default texts.
  EXPECT_EQ(CompliancePublicViewForTemplate(), CompliancePublicView{});
  // The keys are set on the page even then, with false and empty text.
  Map page;
  applyCompliancePublicView(page, CompliancePublicViewForTemplate());
  EXPECT_EQ(page["FooterShowCompliance"], Value(false));
  EXPECT_EQ(page["CookieConsentTitle"], Value(""));
  // The privacy page is only stripped of sections saved into it earlier.
  EXPECT_EQ(ApplyComplianceToPrivacyBody("<p>a</p><section id=\"ccpa\"><h2>x</h2></section>"), "<p>a</p>");
}

TEST_F(ChromeComplianceTest, FileWithOnlyEnabledTakesEveryTextFromTheDefaults) {
  // The three leading bytes are a UTF-8 byte order mark, which the loader has to skip. The title
  // of two spaces counts as missing.
  workdir.write(kComplianceFile, "\xEF\xBB\xBF{\"enabled\": true, \"gdpr_title\": \"  \"}");
  ComplianceSettings s = LoadComplianceSettings();
  ComplianceSettings want = defaultComplianceSettings();
  want.Enabled = true;
  EXPECT_EQ(s, want);
  CompliancePublicView view = CompliancePublicViewForTemplate();
  EXPECT_TRUE(view.FooterShowCompliance);
  EXPECT_TRUE(view.ShowCookieConsent);
  EXPECT_EQ(view.ComplianceCCPALink, "California privacy (CCPA)");
}

// A text where a boolean belongs makes the whole file count as unreadable, which also means
// switched off.
TEST_F(ChromeComplianceTest, BrokenFileReadsAsTheDefaults) {
  workdir.write(kComplianceFile, "{\"enabled\": \"yes\"}");
  EXPECT_EQ(LoadComplianceSettings(), defaultComplianceSettings());
}

TEST_F(ChromeComplianceTest, SaveValidatesInOrderAndChangesNothingOnFailure) {
  ComplianceSettings base = defaultComplianceSettings();
  base.Enabled = true;
  std::string chinese960;
  // Each character takes 3 bytes in UTF-8, 2880 in all, so accepting this text shows that the
  // limit of 960 counts characters, not bytes.
  for (int i = 0; i < 960; ++i) chinese960 += "隐";

  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the long Chinese text is
    // passed in as an argument.
    void (*edit)(ComplianceSettings&, const std::string&);
    const char* err;  // "" accepted
  };
  // Most limits are tried at or just past the edge. The empty script is a different matter from a
  // blank body: a blank one takes the default, whereas this one has content that is gone after
  // sanitising, and it is refused.
  const Case cases[] = {
      {"80-character link", [](ComplianceSettings& s, const std::string&) { s.GDPRLink = std::string(80, 'l'); }, ""},
      {"81-character link", [](ComplianceSettings& s, const std::string&) { s.CCPALink = std::string(81, 'l'); },
       "内容过长"},
      {"121-character title", [](ComplianceSettings& s, const std::string&) { s.CookieTitle = std::string(121, 't'); },
       "内容过长"},
      {"960 Chinese cookie characters", [](ComplianceSettings& s, const std::string& c) { s.CookieBody = c; }, ""},
      {"961 cookie characters", [](ComplianceSettings& s, const std::string& c) { s.CookieBody = c + "x"; },
       "内容过长"},
      {"body of an empty script", [](ComplianceSettings& s, const std::string&) { s.GDPRBody = "<script></script>"; },
       "正文不能为空"},
      {"body over 32768 bytes", [](ComplianceSettings& s, const std::string&) { s.CCPABody = std::string(32769, 'b'); },
       "正文过长"},
      {"first failing field decides",
       [](ComplianceSettings& s, const std::string&) {
         // Both fields are invalid with different messages, so the error returned reveals that the
         // title is checked before the body.
         s.GDPRTitle = std::string(121, 't');
         s.GDPRBody = "<script></script>";
       },
       "内容过长"},
  };
  for (const Case& c : cases) {
    // Saving the base again gives each case the same starting point, also after an accepted case
    // has overwritten the file.
    ASSERT_TRUE(save(base)) << c.name;
    std::string before = test::readFileBytes(file());
    ComplianceSettings s = base;
    c.edit(s, chinese960);
    Status st = save(s);
    if (std::string(c.err).empty()) {
      EXPECT_TRUE(st) << c.name << ": " << st.error().message;
      continue;
    }
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().message, c.err) << c.name;
    // File and loaded settings are compared separately, since a failed save could leave the file
    // alone and still change the cached copy.
    EXPECT_EQ(test::readFileBytes(file()), before) << c.name;
    EXPECT_EQ(LoadComplianceSettings(), base) << c.name;
  }
}

TEST_F(ChromeComplianceTest, SaveFillsBlanksSanitisesBodiesAndWritesTheFile) {
  ASSERT_TRUE(SaveComplianceSettings(
      true, " Rights ", "T <1>", "  ", "", "CCPA",
      "<p onclick=\"x()\">Hi</p><script>alert(1)</script><a href=\"javascript:go()\">g</a>", "", ""));
  ComplianceSettings s = LoadComplianceSettings();
  EXPECT_TRUE(s.Enabled);
  EXPECT_EQ(s.GDPRLink, "Rights");
  EXPECT_EQ(s.GDPRBody, defaultComplianceSettings().GDPRBody);
  EXPECT_EQ(s.CCPALink, "California privacy (CCPA)");
  EXPECT_EQ(s.CCPABody, "<p>Hi</p>alert(1)<a href=\"#\"go()\">g</a>");
  EXPECT_EQ(test::fileMode(file()), std::filesystem::perms(0644));
  // No temporary file may remain beside the real one after a successful save.
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
  std::string text = test::readFileBytes(file());
  // Fixes the key order and the two-space indentation of the file, not just its values.
  EXPECT_TRUE(text.starts_with("{\n  \"enabled\": true,\n  \"gdpr_link\": \"Rights\",\n")) << text;

  // A fresh process reads the same record back.
  resetComplianceCacheForTest();
  EXPECT_EQ(LoadComplianceSettings(), s);
}

TEST_F(ChromeComplianceTest, PrivacyBodyGetsExactlyOneCopyOfEachSection) {
  // Titles are plain text and get escaped in the heading, while bodies go in as markup.
  ASSERT_TRUE(SaveComplianceSettings(true, "", "Rights <&>", "<p>G</p>", "", "Cal \"CA\"", "<p>C</p>", "", ""));
  std::string sections =
      "<section id=\"data-rights\"><h2>Rights &lt;&amp;&gt;</h2><p>G</p></section>"
      "<section id=\"ccpa\"><h2>Cal &#34;CA&#34;</h2><p>C</p></section>";
  // The old copies differ in attribute order, quote style and tag case, and must all be
  // recognised, or the page would end up with two sections of one id.
  std::string old =
      "<p>Intro</p>\n<section class=\"x\" id='data-rights'><h2>old</h2><p>o</p></section>"
      "<SECTION id=\"ccpa\">old</SECTION>";
  EXPECT_EQ(ApplyComplianceToPrivacyBody(old), "<p>Intro</p>\n" + sections);
  EXPECT_EQ(ApplyComplianceToPrivacyBody("  "), sections);
  // Applying twice equals applying once, because the second pass strips what the first one added.
  // One newline separates the text from the sections, whether or not the input had it.
  EXPECT_EQ(ApplyComplianceToPrivacyBody(ApplyComplianceToPrivacyBody("<p>Intro</p>")), "<p>Intro</p>\n" + sections);
}

// Works on strings alone, so it needs no fixture and is not skipped in either build.
TEST(ChromeComplianceHtmlTest, SanitiserAndSectionBuilder) {
  EXPECT_EQ(sanitizeComplianceHTML(" <IFRAME src=x>in</iframe><b onmouseover='a' class=c>b</b> "),
            "in<b class=c>b</b>");
  EXPECT_EQ(sanitizeComplianceHTML("<img src = ' javascript:alert(1)'>"), "<img src=\"#\"alert(1)'>");
  // Switched off, the builder returns nothing, whatever texts it is given.
  EXPECT_EQ(BuildCompliancePrivacySectionsHTML(false, "a", "b", "c", "d"), "");
  // Only sections with the known ids are removed; a foreign one stays and merely loses the blanks
  // around it.
  EXPECT_EQ(StripCompliancePrivacySections(" <section id=\"other\">keep</section> "),
            "<section id=\"other\">keep</section>");
}

}  // namespace
}  // namespace vt::core
