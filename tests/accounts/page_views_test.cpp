// The account pages' conversions from their views to template values, where they hold a rule.
#include <gtest/gtest.h>

#include "accounts/auth_page_data.h"
#include "accounts/item_submit_page_view.h"
#include "accounts/profile_page.h"
#include "accounts/profile_page_view.h"

namespace vt::accounts {
namespace {

TEST(AccountPageViews, IdentityChangesOnceTheCooldownIsOver) {
  // Ten periods, so that subtracting a whole cooldown still gives a positive time distinct from 0,
  // which stands for never changed.
  const int64_t now = 10 * kIdentityCooldownSeconds;
  const struct {
    int64_t changedAt;
    bool canChange;
    // 0 when a change is possible now, otherwise changedAt plus the cooldown. A change made one
    // cooldown ago is already free; one made a second later has to wait until now + 1.
    int64_t nextAt;
  } cases[] = {{0, true, 0},
               {now - kIdentityCooldownSeconds, true, 0},
               {now - kIdentityCooldownSeconds + 1, false, now + 1},
               {now - 5, false, now - 5 + kIdentityCooldownSeconds}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changedAt);
    Map data = profilePageData({.username = "ann", .identityChangedAt = c.changedAt, .now = now});
    EXPECT_EQ(data.at("CanChangeIdentity"), Value(c.canChange));
    EXPECT_EQ(data.at("IdentityNextAt"), Value(c.nextAt));
    EXPECT_EQ(data.at("ProfileRow")["profile_identity_changed_at"], Value(c.changedAt));
  }
}

// A page that only hands over to the provider shows its error and no form.
TEST(AccountPageViews, SingleSignOnPagesCarryNoFormFields) {
  // Form fields are filled in on purpose, to show that ssoOnly suppresses them.
  AuthPageView view{.error = "denied",
                    .ssoOnly = true,
                    .errorField = "password",
                    .hybridStartURL = "/oauth/start",
                    .sessionProbe = OAuthSessionProbeView{.embedBase = "https://idp.test/embed"}};
  // Compares the whole map, so a single extra key fails the test.
  EXPECT_EQ(authPageData(view, "SSOLoginOnly"), (Map{{"Err", "denied"}, {"SSOLoginOnly", true}}));

  // The same view with only the mode and the error changed: the fields held back before must now
  // appear.
  view.ssoOnly = false;
  view.error.clear();
  Map form = authPageData(view, "SSOLoginOnly");
  EXPECT_FALSE(form.contains("Err")) << "no error, no message box";
  EXPECT_FALSE(form.contains("SSOLoginOnly"));
  EXPECT_EQ(form.at("ErrField"), Value("password"));
  EXPECT_EQ(form.at("OAuthHybrid"), Value(true));
  EXPECT_EQ(form.at("OAuthStartURL"), Value("/oauth/start"));
  EXPECT_EQ(form.at("OAuthProbeEmbedBase"), Value("https://idp.test/embed"));

  // Without a value the keys are absent, not false or empty.
  view.hybridStartURL.reset();
  view.sessionProbe.reset();
  Map plain = authPageData(view, "SSOLoginOnly");
  EXPECT_FALSE(plain.contains("OAuthHybrid"));
  EXPECT_FALSE(plain.contains("OAuthSessionProbe"));
}

TEST(AccountPageViews, SubmitFormMarksMissingFieldsOnlyAfterARefusedSave) {
  ItemSubmitPageView view{.selectedCategories = {3, 5}};
  Map fresh = itemSubmitPageData(view);
  for (const char* key : {"Missing", "EditID", "BaseFrom", "Prefill"}) EXPECT_FALSE(fresh.contains(key)) << key;
  // The map is keyed by the category id as text, so 5 is looked up as "5".
  EXPECT_EQ(fresh.at("SelCatMap")["5"], Value(true));
  EXPECT_EQ(fresh.at("SelCats").asList().size(), 2u);
  // No previews give an empty JSON array, not a missing key, so the script gets a valid value.
  EXPECT_EQ(fresh.at("ShotPreviewJSON").asScript()->js, "[]");

  // An engaged set marks a refused save; left unset, as above, no Missing key is written.
  view.missingFields = std::set<std::string>{"title"};
  view.baseFrom = 12;
  view.shotPreviews.push_back({.fileID = 4, .url = ""});
  Map refused = itemSubmitPageData(view);
  EXPECT_EQ(refused.at("Missing"), Value(Map{{"title", true}}));
  EXPECT_EQ(refused.at("BaseFrom"), Value(int64_t{12}));
  EXPECT_FALSE(refused.contains("EditID"));
  // A preview with an empty address is kept, so its file id still reaches the page.
  EXPECT_EQ(refused.at("ShotPreviewJSON").asScript()->js, R"([{"id":4,"url":""}])");
}

}  // namespace
}  // namespace vt::accounts
