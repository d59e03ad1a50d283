/*
 * Checks how brand settings become the names, links and meta texts shown to users. Settings are
 * looked up by product code, optionally altered, and passed to BrandTexts, whose getters trim,
 * fill in blanks and derive the links. Two steps that work without BrandTexts, replacing stock
 * values in the second variant's settings and adding utm_source to a URL, have tables of their
 * own. The last test ties the free getters to the product code the build was compiled with.
 */
#include "core/brand/brand_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "core/brand/brand_settings.h"
#include "core/brand/utm_link.h"

namespace vt::core {
namespace {

// Held as std::string so that the expected values below can be joined with +.
const std::string kMaker(kMakerSiteURL);
const std::string kSecond(kSecondBrandSiteURL);

// The code is trimmed and matched without regard to case, but as a whole: "quenmira2" is not
// quenmira. Unknown and empty codes fall back to vantrel.
TEST(BrandTextsTest, StockTextsOfBothVariants) {
  struct Case {
    const char* code;
    bool quenmira;
    std::string productCode, name, display, brand, team, url, host, locale;
  };
  const Case cases[] = {
      {"vantrel", false, "vantrel", "Vantrel", "Vantrel", "Keldrix", "Keldrix Team", kMaker,
       std::string(kMakerSiteHost), "en"},
      {"quenmira", true, "quenmira", "澜岳系统", "澜岳系统(quenmira)", "Halvenor", "Halvenor", kSecond,
       std::string(kSecondBrandSiteHost), "zh-cn"},
      {"  QUENMIRA ", true, "quenmira", "澜岳系统", "澜岳系统(quenmira)", "Halvenor", "Halvenor", kSecond,
       std::string(kSecondBrandSiteHost), "zh-cn"},
      {"quenmira2", false, "vantrel", "Vantrel", "Vantrel", "Keldrix", "Keldrix Team", kMaker,
       std::string(kMakerSiteHost), "en"},
      {"", false, "vantrel", "Vantrel", "Vantrel", "Keldrix", "Keldrix Team", kMaker, std::string(kMakerSiteHost),
       "en"},
  };
  for (const Case& c : cases) {
    BrandTexts b(brandSettingsForProduct(c.code));
    SCOPED_TRACE(std::string("code '") + c.code + "'");
    EXPECT_EQ(b.isQuenmira(), c.quenmira);
    EXPECT_EQ(b.productCode(), c.productCode);
    EXPECT_EQ(b.productName(), c.name);
    EXPECT_EQ(b.productDisplayName(), c.display);
    EXPECT_EQ(b.brandName(), c.brand);
    EXPECT_EQ(b.brandTeam(), c.team);
    EXPECT_EQ(b.brandURL(), c.url);
    EXPECT_EQ(b.brandHost(), c.host);
    EXPECT_EQ(b.defaultLocale(), c.locale);
    EXPECT_EQ(b.generatorMeta(), c.name + " (" + c.host + ")");
    // The brand URL has no path, so a slash goes in before the question mark.
    EXPECT_EQ(b.officialLinkURL(), c.url + "/?utm_source=" + c.productCode);
    EXPECT_EQ(b.productDetailURL(), c.url + "/product-detail?id=" + c.productCode + "&utm_source=" + c.productCode);
  }
}

// The edition is trimmed, and a blank one reads "Free". Version and build are spelled out in the
// expected texts, so these must be edited when the numbers change.
TEST(BrandTextsTest, CopyrightMeta) {
  BrandTexts first(brandSettingsForProduct("vantrel"));
  EXPECT_EQ(first.copyrightMeta("  "), "Powered by Keldrix Team, Vantrel (vantrel) Free Edition 3.47.5 build20261118");
  EXPECT_EQ(first.copyrightMeta(" Pro "),
            "Powered by Keldrix Team, Vantrel (vantrel) Pro Edition 3.47.5 build20261118");
  BrandTexts second(brandSettingsForProduct("quenmira"));
  EXPECT_EQ(second.copyrightMeta(""), "Powered by Halvenor, 澜岳系统 (quenmira) Free Edition 3.47.5 build20261118");
}

TEST(BrandTextsTest, CustomSettings) {
  BrandSettings s = brandSettingsForProduct("vantrel");
  // The bare maker name, once trimmed, gains " Team"; other names stay as given.
  s.brandTeam = " Keldrix ";
  EXPECT_EQ(BrandTexts(s).brandTeam(), "Keldrix Team");
  s.brandTeam = "Acme Devs";
  EXPECT_EQ(BrandTexts(s).brandTeam(), "Acme Devs");

  // Trailing slashes go, the path stays, and the empty host is taken from the URL. As there is a
  // path, the link gets no extra slash before its query.
  s.brandURL = "https://brand.example/sub/path///";
  s.brandHost = "";
  BrandTexts custom(s);
  EXPECT_EQ(custom.brandURL(), "https://brand.example/sub/path");
  EXPECT_EQ(custom.brandHost(), "brand.example");
  EXPECT_EQ(custom.officialLinkURL(), "https://brand.example/sub/path?utm_source=vantrel");

  // The old utm_source is replaced rather than doubled, and the parameters come out sorted by
  // name.
  s.brandURL = "https://brand.example/?utm_source=old&b=2&a=1";
  EXPECT_EQ(BrandTexts(s).officialLinkURL(), "https://brand.example/?a=1&b=2&utm_source=vantrel");

  // Without a scheme the link and the host still work; brandHost is still the empty one set above,
  // so the host is again derived.
  s.brandURL = "brand.example/";
  EXPECT_EQ(BrandTexts(s).officialLinkURL(), "brand.example/?utm_source=vantrel");
  EXPECT_EQ(BrandTexts(s).brandHost(), "brand.example");

  // A blank URL or name counts as unset and takes the stock value, while the locale is trimmed and
  // lowercased.
  s.brandURL = " ";
  s.productName = " ";
  s.defaultLocale = " ZH-TW ";
  BrandTexts blank(s);
  EXPECT_EQ(blank.brandURL(), kMaker);
  EXPECT_EQ(blank.productName(), "Vantrel");
  EXPECT_EQ(blank.defaultLocale(), "zh-tw");

  // The maker's own team name is swapped for the second brand's, so it doesn't show up in this
  // variant. A team that is no stock name is kept.
  BrandSettings second = brandSettingsForProduct("quenmira");
  second.brandTeam = "Keldrix Team";
  EXPECT_EQ(BrandTexts(second).brandTeam(), "Halvenor");
  second.brandTeam = "Other";
  EXPECT_EQ(BrandTexts(second).brandTeam(), "Other");
}

// Each field is judged by itself: one that holds a known stock value or is empty gets the second
// brand's value, and a customised one is left alone. In the last case only the host is replaced.
// Settings of the first variant pass through untouched, though they hold those same stock values.
TEST(BrandTextsTest, NormalizeBrandDefaultsOnlyForSecondVariant) {
  BrandSettings stock{"vantrel", "Vantrel", "Keldrix", "Keldrix Team", kMaker, std::string(kMakerSiteHost), "en"};
  EXPECT_EQ(normalizeBrandDefaults(stock), stock);

  struct Case {
    BrandSettings in;
    BrandSettings want;
  };
  // The added path shows that an address on this host is replaced even when it is more than the
  // bare site URL.
  const std::string wendralURL = "https://" + std::string(kWendralSiteHost) + "/x";
  const std::string secondHost(kSecondBrandSiteHost);
  const Case cases[] = {
      {{"quenmira", "quenmira", "Wendral", "wendral Team", wendralURL, std::string(kMakerLegacyCodeHost), ""},
       {"quenmira", "澜岳系统", "Halvenor", "Halvenor", kSecond, secondHost, "zh-cn"}},
      {{"QUENMIRA", "Custom", "Acme", "Acme Team", "https://acme.example", "acme.example", "fr"},
       {"QUENMIRA", "Custom", "Acme", "Acme Team", "https://acme.example", "acme.example", "fr"}},
      // Comparisons are exact: a differently cased stock value is kept.
      {{"quenmira", "VANTREL", "keldrix", "Keldrix", kMaker + "/", std::string(kMakerSiteHost), "EN"},
       {"quenmira", "VANTREL", "keldrix", "Keldrix", kMaker + "/", secondHost, "EN"}},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeBrandDefaults(c.in), c.want) << c.in.productName;
}

// An empty URL stays empty, and a blank source adds nothing but still costs the URL its trailing
// slashes. The source is trimmed, lowercased and query-encoded, so "my src" becomes my+src.
// Existing utm_source entries, even two of them, give way to one, sorted in with the rest; user
// info and fragment survive, with the fragment last.
TEST(BrandTextsTest, AppendUTMSource) {
  struct Case {
    const char* url;
    const char* source;
    const char* want;
  };
  const Case cases[] = {
      {"", "x", ""},
      {"  ", "x", ""},
      {"https://a.example///", " ", "https://a.example"},
      {"https://a.example", " SRC ", "https://a.example/?utm_source=src"},
      {"https://u@a.example/p?b=2&a=1#frag", "s", "https://u@a.example/p?a=1&b=2&utm_source=s#frag"},
      {"https://a.example/?utm_source=x&utm_source=y", "s", "https://a.example/?utm_source=s"},
      {"https://a.example/?q=a+b&z=%2F", "s", "https://a.example/?q=a+b&utm_source=s&z=%2F"},
      {"https://a.example", "my src", "https://a.example/?utm_source=my+src"},
      {"a.example/x?y=1", "s", "a.example/x?y=1&utm_source=s"},
      {"a.example//", "s", "a.example/?utm_source=s"},
  };
  for (const Case& c : cases) EXPECT_EQ(AppendUTMSource(c.url, c.source), c.want) << c.url;
}

// The expected texts are built from the same compiled-in code, so the test holds for either
// variant.
TEST(BrandTextsTest, BuildGettersAnswerForTheBuildsProduct) {
  BrandTexts expected(brandSettingsForProduct(VANTREL_PRODUCT_CODE));
  EXPECT_EQ(GetProductCode(), expected.productCode());
  EXPECT_EQ(GetProductDisplayName(), expected.productDisplayName());
  EXPECT_EQ(GetOfficialLinkURL(), expected.officialLinkURL());
  FooterPowered powered = resolveFooterPowered();
  EXPECT_EQ(powered.brand, GetBrandTeam());
  EXPECT_EQ(powered.url, GetOfficialLinkURL());
}

}  // namespace
}  // namespace vt::core
