/*
 * Checks the texts a site shows when its own settings are blank or still carry a stock name, and
 * which official site it points to. Two pieces of process-wide state decide the answers: the
 * product recorded by SetOfficialBrand and the configuration last stored by SaveConfig. A test
 * therefore sets the product, saves a configuration where one is read, and only then asks for the
 * text.
 */
#include <gtest/gtest.h>

#include "config_test_support.h"
#include "core/brand/brand_settings.h"
#include "core/brand/brand_texts.h"
#include "core/config/config_store.h"
#include "core/config/logo_fields.h"
#include "core/config/official_brand.h"
#include "core/config/site_texts.h"

namespace vt::core {
namespace {

// Each test records its product and restores the build's afterwards.
class SiteTextsTest : public ::testing::Test {
 protected:
  ~SiteTextsTest() override { SetOfficialBrand(GetProductCode(), GetBrandURL()); }

  // A plain function pointer takes only lambdas without captures. The edit starts from a default
  // Config, so nothing from an earlier save carries over. A failed ASSERT leaves just this helper,
  // not the calling test.
  void saveWith(void (*edit)(AppConfig&)) {
    Config config;
    edit(config.app);
    ASSERT_TRUE(SaveConfig(dir_.file("config.json"), &config));
  }

  // Takes the name as an argument because a loop's value can't be captured for saveWith.
  void saveName(const std::string& name) {
    Config config;
    config.app.name = name;
    ASSERT_TRUE(SaveConfig(dir_.file("config.json"), &config));
  }

  testing_support::TempDir dir_;
};

TEST_F(SiteTextsTest, AppSiteNameForEachProduct) {
  struct Case {
    const char* product;
    std::string name;
    std::string want;
  };
  // Names are trimmed and compared without case. A stock name of either product gives way to the
  // recorded product's name, so "Quenmira" shows as "Vantrel" under vantrel. The whole name has to
  // match: "Vantrel Hub" is kept as the site's own.
  const Case cases[] = {
      {"vantrel", "", "Vantrel"},
      {"vantrel", "   ", "Vantrel"},
      {"vantrel", " VANTREL ", "Vantrel"},
      {"vantrel", "Quenmira", "Vantrel"},
      {"vantrel", "澜岳系统", "Vantrel"},
      {"vantrel", "澜岳(QUENMIRA)", "Vantrel"},
      {"vantrel", "澜岳系统(Quenmira)", "Vantrel"},
      {"vantrel", "  My Site  ", "My Site"},
      {"vantrel", "Vantrel Hub", "Vantrel Hub"},
      {"quenmira", "", "澜岳(Quenmira)"},
      {"quenmira", "澜岳", "澜岳(Quenmira)"},
      {"quenmira", "QUENMIRA", "澜岳(Quenmira)"},
      {"quenmira", "vantrel", "澜岳(Quenmira)"},
      {"quenmira", "澜岳社区", "澜岳社区"},
  };
  for (const Case& c : cases) {
    SetOfficialBrand(c.product, "");
    saveName(c.name);
    EXPECT_EQ(AppSiteName(), c.want) << c.product << " '" << c.name << "'";
  }
}

TEST_F(SiteTextsTest, StockAndOppositeNames) {
  SetOfficialBrand("vantrel", "");
  // Blank text counts as stock, yet not as the opposite brand's, as the check on "" below shows.
  EXPECT_TRUE(isStockSiteLogo(" "));
  EXPECT_TRUE(isStockSiteLogo("vantrel"));
  EXPECT_FALSE(isStockSiteLogo("澜岳"));
  EXPECT_FALSE(isOppositeBrandPackLogo(""));
  EXPECT_TRUE(isOppositeBrandPackLogo(" 澜岳系统 "));
  EXPECT_FALSE(isOppositeBrandPackLogo("Vantrel"));

  SetOfficialBrand("quenmira", "");
  EXPECT_TRUE(isStockSiteLogo("澜岳系统"));
  EXPECT_TRUE(isOppositeBrandPackLogo("VANTREL"));
}

TEST_F(SiteTextsTest, DefaultDisplayTextsFollowTheRecordedProduct) {
  EXPECT_EQ(ResolveDisplayLogoText("  Logo  "), "Logo");
  // No product is set before this line, so it holds only in a build whose own product is vantrel.
  EXPECT_EQ(ResolveDisplayLogoText(" "), "Vantrel");
  SetOfficialBrand("QUENMIRA", "");
  EXPECT_EQ(OfficialProductCode(), "quenmira");
  EXPECT_EQ(ResolveDisplayLogoText(""), "澜岳(Quenmira)");
  AppConfig app;
  NormalizeAppLogoFields(app);
  EXPECT_EQ(app.logo, "澜岳(Quenmira)");
}

TEST_F(SiteTextsTest, KeywordsAndDescription) {
  saveWith([](AppConfig& app) {
    app.keywords = "  a,b  ";
    app.description = " ";
  });
  EXPECT_EQ(AppSiteKeywords(GetConfig().get()), "a,b");
  EXPECT_EQ(AppSiteDescription(GetConfig().get()), "Source code and software sharing platform for developers");
  saveWith([](AppConfig& app) { app.description = "Desc"; });
  // The second save replaced the whole record, so the earlier "a,b" is gone and the default
  // keywords return.
  EXPECT_EQ(AppSiteKeywords(GetConfig().get()),
            "source code sharing,source download,open source,software source code,code repository");
  EXPECT_EQ(AppSiteDescription(GetConfig().get()), "Desc");
}

TEST_F(SiteTextsTest, OfficialHubChoice) {
  struct Case {
    const char* code;
    std::string url;
    std::string_view want;
  };
  // A custom URL does not become the hub. It matters only when its host is the second brand's,
  // which wins even over the code vantrel; scheme case and path are ignored. The unknown code
  // "QuX" goes to the second brand too.
  const Case cases[] = {
      {"vantrel", "https://custom.example/", kMakerSiteURL},
      {"vantrel", "", kMakerSiteURL},
      {"quenmira", "https://custom.example", kSecondBrandSiteURL},
      {"QuX", "", kSecondBrandSiteURL},
      {"vantrel", "HTTPS://" + std::string(kSecondBrandSiteHost) + "/path", kSecondBrandSiteURL},
  };
  for (const Case& c : cases) {
    SetOfficialBrand(c.code, c.url);
    EXPECT_EQ(OfficialHubURL(), c.want) << c.code << " " << c.url;
  }
  // A blank code keeps the recorded one.
  SetOfficialBrand("quenmira", "");
  SetOfficialBrand("  ", "");
  EXPECT_EQ(OfficialProductCode(), "quenmira");
  EXPECT_EQ(OfficialHubURL(), kSecondBrandSiteURL);
}

}  // namespace
}  // namespace vt::core
