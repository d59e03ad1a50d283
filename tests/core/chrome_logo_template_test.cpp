/*
 * Loads a site config, applies the logo fields to a page map and checks what the template would
 * receive. Addresses, colours, sizes and names are normalised on the way, and a refused image
 * address ends in the default text logo. Uploaded images also get display dimensions, read from
 * forged or fixture image headers. The user panel mirrors the site logo until it has a setting of
 * its own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/chrome/logo_template.h"
#include "core/chrome_test_support.h"
#include "core/config/site_texts.h"

namespace vt::core {
namespace {

class ChromeLogoTemplateTest : public test::ChromeConfigTest {
 protected:
  // Takes the page by value and returns the filled copy, so each call starts from just the fields
  // passed in. It reads the current config, so loadConfig must come first.
  Map apply(Map page = {}) {
    ApplyLogoToTemplate(page, GetConfig().get());
    return page;
  }
};

TEST_F(ChromeLogoTemplateTest, TextLogoWithIconAndTheUserPanelFollowingIt) {
  // Most values here need correcting: the icon is reduced to its lower-case name "bx-home", the
  // short colour ABC is expanded to #aabbcc, icon size 100 is cut to 48, font size 11 is raised to
  // 12, and AUTO becomes an empty colour. The shape is not set and falls back to square.
  loadConfig(R"("name":"My Site","logo":" Shop ","logo_icon":"BX BX-Home","logo_icon_color":"ABC",)"
             R"("logo_icon_size":100,"logo_font_size":11,"logo_text_color":"AUTO")");
  Map page = apply({{"CurrentPage", "user"}});
  EXPECT_EQ(page["LogoType"], Value("text"));
  EXPECT_EQ(page["LogoURL"], Value(""));
  EXPECT_EQ(page["LogoText"], Value("Shop"));
  EXPECT_EQ(page["LogoIcon"], Value("bx-home"));
  EXPECT_EQ(page["LogoIconColor"], Value("#aabbcc"));
  EXPECT_EQ(page["LogoIconShape"], Value("square"));
  EXPECT_EQ(page["LogoIconSize"], Value(48));
  EXPECT_EQ(page["LogoFontSize"], Value(12));
  EXPECT_EQ(page["LogoTextColor"], Value(""));
  EXPECT_EQ(page["LogoCustom"], Value(true));
  EXPECT_EQ(page["LogoFormText"], Value("Shop"));
  // Follows from CurrentPage being "user"; the image test, which sets no current page, expects
  // false.
  EXPECT_EQ(page["UserPanelNav"], Value(true));
  // No user-panel field is set: the panel shows the site logo and its form mirrors the site form.
  EXPECT_EQ(page["UserLogoConfigured"], Value(false));
  EXPECT_EQ(page["UserLogoType"], Value("text"));
  EXPECT_EQ(page["UserLogoText"], Value("Shop"));
  EXPECT_EQ(page["UserLogoIcon"], Value("bx-home"));
  for (const char* suffix : {"Type", "Image", "Text"})
    EXPECT_EQ(page[std::string("UserLogoForm") + suffix], page[std::string("LogoForm") + suffix]) << suffix;
  EXPECT_EQ(page["FaviconHref"], Value("/favicon.ico"));
}

TEST_F(ChromeLogoTemplateTest, ImageLogoShowsTheSiteNameAndItsUrl) {
  loadConfig(R"("name":"Config Name","logo_type":"image","logo":"/cache/logo/site_logo.PNG")");
  Map page = apply({{"SiteName", " Page Name "}});
  // The upper-case .PNG extension is accepted and its spelling is kept in the URL.
  EXPECT_EQ(page["LogoType"], Value("image"));
  EXPECT_EQ(page["LogoURL"], Value("/cache/logo/site_logo.PNG"));
  // An image logo takes its text from the page's SiteName, trimmed, ahead of the configured name.
  // A blank SiteName counts as missing, as the second page shows.
  EXPECT_EQ(page["LogoText"], Value("Page Name"));
  EXPECT_EQ(page["LogoFormImage"], Value("/cache/logo/site_logo.PNG"));
  EXPECT_EQ(page["LogoFormText"], Value("Page Name"));
  EXPECT_EQ(page["LogoCustom"], Value(true));
  EXPECT_EQ(page["UserPanelNav"], Value(false));

  Map blankName = apply({{"SiteName", "  "}});
  EXPECT_EQ(blankName["LogoText"], Value("Config Name"));
}

// A GIF header claiming the given size (the size reader looks no further).
std::string gifOfSize(int w, int h) {
  std::string d = "GIF89a";
  for (int v : {w, h}) {
    d += static_cast<char>(v & 0xFF);
    d += static_cast<char>(v >> 8);
  }
  return d + std::string(3, '\0');
}

// A lossless WebP header of the given size.
std::string losslessWebP(int w, int h) {
  // Width and height are stored minus one in 14 bits each, the width lowest. For 300 by 120 that
  // is 299 + (119 << 14) = 0x1DC12B, written low byte first as 2B C1 1D 00.
  const uint32_t bits = uint32_t(w - 1) | uint32_t(h - 1) << 14;
  // The explicit length of 20 keeps the NUL bytes of the two size fields; the byte 0x2f after them
  // is the signature of the lossless format.
  std::string d = std::string("RIFF\0\0\0\0WEBPVP8L\0\0\0\0", 20) + '\x2f';
  for (int i = 0; i < 4; ++i) d += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return d + std::string(8, '\0');
}

TEST_F(ChromeLogoTemplateTest, AnUploadedLogoCarriesTheSizeTheHeaderShowsItAt) {
  struct Case {
    const char* url;
    std::string bytes;  // the file under the project root; none when empty
    std::optional<std::pair<int, int>> shown;
  };
  // Larger images shrink in proportion to a height of 40: 400 by 100 is scaled by 0.4 to 160 by
  // 40, and 300 by 120 by a third to 100 by 40. The simple lossy WebP is measured here, although
  // the favicon validator refuses the same fixture.
  const Case cases[] = {
      {"/cache/logo/site_logo.1.gif", gifOfSize(400, 100), std::pair{160, 40}},
      {"/cache/logo/site_logo.2.gif", gifOfSize(30, 20), std::pair{30, 20}},  // never enlarged
      {"/cache/logo/site_logo.3.webp", losslessWebP(300, 120), std::pair{100, 40}},
      {"/cache/logo/site_logo.4.webp", test::imageFixture("simple_lossy_24.webp"), std::pair{24, 24}},
      {"/cache/logo/site_logo.5.webp", test::imageFixture("favicon_24x24_alpha.webp"), std::pair{24, 24}},
      {"/cache/logo/site_logo.6.png", "", std::nullopt},  // no such file
      {"/cache/logo/site_logo.7.png", "not a picture", std::nullopt},
      {"https://cdn.example.com/logo.png", "", std::nullopt},  // never fetched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Dropping the leading slash turns the web address into a path relative to the working
    // directory.
    if (!c.bytes.empty()) workdir.write(std::string(c.url).substr(1), c.bytes);
    loadConfig(std::string(R"("logo_type":"image","logo":")") + c.url + "\"");
    Map page = apply();
    ASSERT_EQ(page["LogoType"], Value("image"));
    if (c.shown) {
      EXPECT_EQ(page["LogoWidth"], Value(c.shown->first));
      EXPECT_EQ(page["LogoHeight"], Value(c.shown->second));
    } else {
      // An unknown size leaves both fields out instead of setting them to zero, so presence is
      // what gets tested.
      EXPECT_FALSE(page.contains("LogoWidth"));
      EXPECT_FALSE(page.contains("LogoHeight"));
    }
  }
}

TEST_F(ChromeLogoTemplateTest, RefusedImageAddressFallsBackToTheDefaultTextLogo) {
  // The j delimiter is needed because the text itself contains a closing parenthesis followed by a
  // quote, which would end a plain raw string.
  loadConfig(R"j("logo_type":"image","logo":"javascript:alert(1)")j");
  Map page = apply();
  EXPECT_EQ(page["LogoType"], Value("text"));
  EXPECT_EQ(page["LogoURL"], Value(""));
  // The refused address must not show up as logo text either; the default display name takes its
  // place.
  EXPECT_EQ(page["LogoText"], Value(DefaultSiteDisplayName()));
  EXPECT_EQ(page["LogoCustom"], Value(false));
}

TEST_F(ChromeLogoTemplateTest, UserPanelLogoOfItsOwn) {
  loadConfig(R"("logo":"Site","user_logo_type":"image","user_logo":"//cdn.example.com/u.png","name":"N")");
  Map page = apply();
  EXPECT_EQ(page["UserLogoConfigured"], Value(true));
  EXPECT_EQ(page["UserLogoType"], Value("image"));
  // A protocol-relative address is completed with https, and the form field gets the completed
  // form too.
  EXPECT_EQ(page["UserLogoURL"], Value("https://cdn.example.com/u.png"));
  // As with the site logo, an image logo is labelled with the site name, here "N", and not with
  // the site's logo text "Site".
  EXPECT_EQ(page["UserLogoText"], Value("N"));
  EXPECT_EQ(page["UserLogoFormType"], Value("image"));
  EXPECT_EQ(page["UserLogoFormImage"], Value("https://cdn.example.com/u.png"));
  EXPECT_EQ(page["LogoText"], Value("Site"));

  // A hand-edited image type with a refused address shows the default text logo.
  loadConfig(R"("user_logo_type":"image","user_logo":"ftp://x/u.png")");
  Map refused = apply();
  EXPECT_EQ(refused["UserLogoType"], Value("text"));
  EXPECT_EQ(refused["UserLogoURL"], Value(""));
  EXPECT_EQ(refused["UserLogoText"], Value(DefaultSiteDisplayName()));
  // The form's image field is emptied as well, so the refused address is not offered for saving
  // again.
  EXPECT_EQ(refused["UserLogoFormImage"], Value(""));

  loadConfig(R"("user_logo":" Members ")");
  Map text = apply();
  EXPECT_EQ(text["UserLogoText"], Value("Members"));
  EXPECT_EQ(text["UserLogoFormType"], Value("text"));
  // For a text logo, the form's image field carries the same trimmed value as the text field.
  EXPECT_EQ(text["UserLogoFormImage"], Value("Members"));
  EXPECT_EQ(text["UserLogoFormText"], Value("Members"));
}

}  // namespace
}  // namespace vt::core
