/*
 * Checks how logo settings are cleaned up, first value by value and then as a whole record. The
 * tables feed raw text or numbers to one normaliser at a time, and refused input comes back as a
 * fallback or as empty text. The last two tests pass an AppConfig through the same rules, first by
 * reading the effective user logo and then by rewriting the record in place. No configuration is
 * loaded or saved, but the default logo text depends on the product recorded for the process.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/config/logo_fields.h"

namespace vt::core {
namespace {

struct TextCase {
  std::string in;
  std::string want;
};

// Case is folded and the input is split at whitespace, so "BX BX-HOME" gives the class "bx-home".
// The prefix must be bx-, bxs- or bxl- with a name after it: "bx-" alone and "bxx-home" both give
// empty text.
TEST(LogoFieldsTest, NormalizeLogoIcon) {
  const TextCase cases[] = {
      {"BX BX-HOME", "bx-home"},
      {"bx-home", "bx-home"},
      {"  bxs-user  ", "bxs-user"},
      {"bxl-github", "bxl-github"},
      {"fa fa-home", ""},
      {"bxx-home", ""},
      {"bx-", ""},
      {"bx_home", ""},
      {"", ""},
      {"bx\tbx-code-alt", "bx-code-alt"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeLogoIcon(c.in), c.want) << "'" << c.in << "'";
}

// Both functions accept the same colours and differ only in the fallback: an icon always gets a
// usable colour, while a text colour may be empty. Three digits are doubled one by one, so "abc"
// becomes "#aabbcc"; five digits or a second # are refused.
TEST(LogoFieldsTest, Colours) {
  struct Case {
    std::string in;
    std::string icon;
    std::string text;
  };
  const Case cases[] = {
      {"abc", "#aabbcc", "#aabbcc"},
      {"#AbC", "#aabbcc", "#aabbcc"},
      {" #A1B2C3 ", "#a1b2c3", "#a1b2c3"},
      {"red", "#002fa7", ""},
      {"", "#002fa7", ""},
      {"AUTO", "#002fa7", ""},
      {"#12345", "#002fa7", ""},
      {"##abc", "#002fa7", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeLogoIconColor(c.in), c.icon) << "'" << c.in << "'";
    EXPECT_EQ(NormalizeLogoTextColor(c.in), c.text) << "'" << c.in << "'";
  }
}

TEST(LogoFieldsTest, ShapeTypeAndSizes) {
  EXPECT_EQ(NormalizeLogoIconShape(" Circle "), "circle");
  EXPECT_EQ(NormalizeLogoIconShape("round"), "square");
  EXPECT_EQ(NormalizeLogoType(" image "), "image");
  // Unlike the shape, the type is matched with its case, so "Image" falls back to "text".
  EXPECT_EQ(NormalizeLogoType("Image"), "text");

  struct SizeCase {
    int64_t in, icon, font;
  };
  // Zero and negative sizes mean unset and take the defaults 28 and 16. Other sizes are clamped,
  // icons to 16..48 and fonts to 12..36, so 40 stays 40 for the icon but becomes 36 for the font.
  const SizeCase sizes[] = {{0, 28, 16},   {-5, 28, 16}, {10, 16, 12}, {11, 16, 12},
                            {100, 48, 36}, {40, 40, 36}, {20, 20, 20}};
  for (const auto& s : sizes) {
    EXPECT_EQ(ClampLogoIconSize(s.in), s.icon) << s.in;
    EXPECT_EQ(ClampLogoFontSize(s.in), s.font) << s.in;
  }

  struct ParseCase {
    const char* in;
    int64_t want;
  };
  // The fallback 99 is none of the parsed results, so a refusal can't pass for a number. A leading
  // number is not enough: "12px" is refused whole.
  const ParseCase parses[] = {{" 24 ", 24}, {"+7", 7}, {"-3", -3}, {"", 99}, {"12px", 99}, {"+-3", 99}, {"1.5", 99}};
  for (const auto& p : parses) EXPECT_EQ(ParseLogoSizeInt(p.in, 99), p.want) << p.in;
}

TEST(LogoFieldsTest, NormalizeLogoImageURL) {
  const TextCase cases[] = {
      {"/cache/logo/site_logo.PNG", "/cache/logo/site_logo.PNG"},
      {" /cache/logo/USER_LOGO.webp ", "/cache/logo/USER_LOGO.webp"},
      {"/cache/logo/site_logo.svg", ""},
      {"/cache/logo/other.png", ""},
      {"/cache/logo/sub/site_logo.png", ""},
      {"/cache/logo/", ""},
      {"/cache/logo/site_logo..png", ""},
      {"//cdn.example/logo.png", "https://cdn.example/logo.png"},
      {"HTTPS://CDN.example/Logo.png", "HTTPS://CDN.example/Logo.png"},
      {"http://cdn.example/logo.png", "http://cdn.example/logo.png"},
      {"ftp://cdn.example/logo.png", ""},
      {"javascript:alert(1)", ""},
      {"data:image/png;base64,AAAA", ""},
      {"logo.png", ""},
      {"https://cdn.example/a b.png", ""},
      {"https://cdn.example/" + std::string(493, 'a'), ""},  // 513 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeLogoImageURL(c.in), c.want) << c.in;
  // The prefix has 20 bytes, so 492 more make 512, the longest URL accepted; the table's last row
  // is one byte over.
  std::string longest = "https://cdn.example/" + std::string(492, 'a');
  EXPECT_EQ(NormalizeLogoImageURL(longest), longest);
}

TEST(LogoFieldsTest, IsSiteLogoURLAcceptsAnyExtension) {
  // The svg path passes here although NormalizeLogoImageURL refuses it.
  EXPECT_TRUE(IsSiteLogoURL("/cache/logo/site_logo.svg"));
  EXPECT_TRUE(IsSiteLogoURL("/cache/logo/User_Logo.png"));
  EXPECT_FALSE(IsSiteLogoURL("/cache/logo/other.png"));
  EXPECT_FALSE(IsSiteLogoURL("/cache/logo/site_logo..png"));
  EXPECT_FALSE(IsSiteLogoURL("https://x/cache/logo/site_logo.png"));
}

TEST(LogoFieldsTest, UserLogoConfiguredAndEffective) {
  AppConfig app;
  app.logoType = "image";
  app.logo = " /cache/logo/site_logo.png ";
  app.logoIconSize = 5;
  // Site logo fields don't count as a user logo, so the effective one is the site's, normalised on
  // the way: size 5 is raised to 16.
  EXPECT_FALSE(UserLogoConfigured(app));
  LogoFields site = EffectiveUserLogo(app);
  EXPECT_EQ(site.type, "image");
  EXPECT_EQ(site.image, "/cache/logo/site_logo.png");
  EXPECT_EQ(site.iconSize, 16);
  EXPECT_EQ(site.iconColor, "#002fa7");

  // One user field is enough to leave the site logo altogether. The type and image then come from
  // the user fields, not from the site's image.
  app.userLogoFontSize = 20;
  EXPECT_TRUE(UserLogoConfigured(app));
  LogoFields user = EffectiveUserLogo(app);
  EXPECT_EQ(user.type, "text");
  EXPECT_EQ(user.image, "");
  EXPECT_EQ(user.fontSize, 20);
}

TEST(LogoFieldsTest, NormalizeAppLogoFields) {
  AppConfig app;
  app.logoIcon = "BX BX-CODE";
  app.logoIconColor = "FFF";
  app.logoTextColor = "auto";
  app.logoIconShape = "CIRCLE";
  NormalizeAppLogoFields(app);
  EXPECT_EQ(app.logoType, "text");
  EXPECT_EQ(app.logo, "Vantrel");
  EXPECT_EQ(app.logoIcon, "bx-code");
  EXPECT_EQ(app.logoIconColor, "#ffffff");
  EXPECT_EQ(app.logoTextColor, "");
  EXPECT_EQ(app.logoIconShape, "circle");
  EXPECT_EQ(app.logoIconSize, 28);
  EXPECT_EQ(app.logoFontSize, 16);
  // Unset user fields stay unset so the user panel keeps following the site logo.
  EXPECT_FALSE(UserLogoConfigured(app));

  AppConfig image;
  image.logoType = "image";
  image.logo = "//cdn.example/l.png";
  image.userLogoType = "image";
  image.userLogo = " not-a-url ";
  NormalizeAppLogoFields(image);
  EXPECT_EQ(image.logo, "https://cdn.example/l.png");
  EXPECT_EQ(image.userLogo, "not-a-url");  // user image is trimmed, not checked
  // Setting the user type makes the user logo configured, so its remaining fields are filled with
  // defaults, unlike in the first record.
  EXPECT_EQ(image.userLogoIconColor, "#002fa7");
  EXPECT_EQ(image.userLogoIconSize, 28);

  AppConfig refused;
  refused.logoType = "image";
  refused.logo = "/cache/logo/site_logo.svg";
  NormalizeAppLogoFields(refused);
  EXPECT_EQ(refused.logoType, "text");
  // A refused image leaves the text empty; the product name is not put in its place.
  EXPECT_EQ(refused.logo, "");
}

}  // namespace
}  // namespace vt::core
