/*
 * Drives the settings screen from posted form to database and back to the rendered page. A save
 * reads a complete form, refuses bad input before it writes, then stores the catalogue, language
 * and logo rows; the tests compare the reply, the vt_config rows, the action log and the settings
 * the pages see. Other tests render the screen from rows put in by hand, break the table to see
 * how a failed write is answered, and run the start-up copy from the settings file. The site
 * language is process-wide state here, so the fixture sets it before a test and puts it back
 * afterwards.
 */
#include "sitesettings/config_screen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/config/site_texts.h"
#include "core/i18n/site_language.h"
#include "core/settings/page_settings.h"
#include "core/settings/site_settings.h"
#include "core/settings/site_settings_snapshot.h"
#include "platform/base/json_encode.h"
#include "sitesettings_fixture.h"

namespace vt::sitesettings {

using namespace vt::db;
using namespace vt::core;

namespace {

// Starts each test with an empty vt_config, no groups above id 2 and English as the site language.
// Because the table is empty, the tests can compare absolute row counts.
class ConfigScreenTest : public test::SiteSettingsTest {
 protected:
  void SetUp() override {
    test::SiteSettingsTest::SetUp();
    // The base set-up can skip or fail, and the statements below need the database it provides. A
    // return in the base method doesn't end this one, hence the explicit check.
    if (IsSkipped() || HasFatalFailure()) return;
    exec("DELETE FROM vt_config");
    exec("DELETE FROM vt_groups WHERE id > 2");
    SetLanguageSwitchAllowed(true);
    ApplySiteLanguage("en");
  }
  void TearDown() override {
    // A test may have saved another language or turned switching off. Both live in the process
    // rather than in vt_config, so clearing the table in the next SetUp wouldn't undo them.
    SetLanguageSwitchAllowed(true);
    ApplySiteLanguage("en");
    test::SiteSettingsTest::TearDown();
  }

  // A complete form as the screen posts it, with the given fields replaced.
  static std::string form(const std::map<std::string, std::string>& changes = {}) {
    // The defaults form a post that passes validation, so a test that changes one field sees the
    // effect of that field alone. The MiB fields get 50 because a blank one is refused, and both
    // logo types are text because an image type needs an uploaded file. The changes are set last
    // so that they win over the defaults.
    http::Values values;
    for (const adminCfgMeta& meta : adminCfgCatalog())
      values.set("cfg_" + meta.Key, isMiBConfigKey(meta.Key) ? "50" : "");
    values.set("logo_type", "text");
    values.set("user_logo_type", "text");
    values.set("language_default", "en");
    values.set("language_allow_switch", "1");
    for (const auto& [name, value] : changes) values.set(name, value);
    return values.encode();
  }

  // Posts the form as the administrator. As a plain form post, success is a redirect and a refusal
  // is plain text; with asAjax both come back as JSON.
  http::Response save(const std::string& body, bool asAjax = false) {
    http::Request req = request("POST", "/admin/config", "boss", body);
    if (asAjax) req = ajax(std::move(req));
    return serveScreen(adminConfigSave, std::move(req));
  }
  http::Response show(const std::string& target = "/admin/config") {
    // The callback adds the two single-sign-on fields that the page needs beyond the settings
    // themselves. Ready but not linked is the state in which the page offers the link to connect
    // an account.
    return serveScreen(adminConfig, request("GET", target, "boss"),
                       [](Map& data, const http::Request&, const core::MemberContext& ctx) {
                         data["OAuthReady"] = ctx.user().ID == kAdminID;
                         data["OAuthLinked"] = false;
                         return Status{};
                       });
  }

  std::string stored(const std::string& key) {
    auto v = db->GetOnePrepared("SELECT config_value FROM vt_config WHERE config_key = ?", {key});
    return v && !v->isNull() ? toString(*v) : "<none>";
  }
  int64_t rowCount() { return toInt64(*db->GetOnePrepared("SELECT COUNT(*) FROM vt_config")); }
};

TEST_F(ConfigScreenTest, ASaveWritesEveryRowTheSEOTextsAndLogsOnlyChanges) {
  // This row exists before the save with the value that is about to be posted. It shows two things
  // at once: an unchanged value isn't logged, and the rewrite keeps the description while moving
  // updated_at on from 5.
  exec(
      "INSERT INTO vt_config (config_key, config_value, config_type, description, updated_at) VALUES "
      "('download_need_login', '1', 'boolean', 'kept', 5)");
  http::Response res = save(form({{"cfg_site_name", "  My Code Hub "},
                                  {"cfg_site_keywords", "code,share"},
                                  {"cfg_site_description", "Where code lives."},
                                  {"cfg_download_need_login", "1"},
                                  {"cfg_comment_moderation", " 1 "},
                                  {"cfg_preview_max_unzip_bytes", "1,5"},
                                  {"cfg_upload_max_file_bytes", "0"}}));
  ASSERT_EQ(res.status, 302) << res.body;
  EXPECT_EQ(res.headers.get("Location"), "/admin/config?flash=" + http::queryEscape(T("handlers.admin_config.saved")));

  EXPECT_EQ(config()->app.name, "My Code Hub");
  EXPECT_EQ(config()->app.keywords, "code,share");
  EXPECT_EQ(config()->app.description, "Where code lives.");
  EXPECT_EQ(stored("site_name"), "My Code Hub");
  EXPECT_EQ(stored("comment_moderation"), "1");
  EXPECT_EQ(stored("preview_max_unzip_bytes"), "1572864");
  EXPECT_EQ(stored("upload_max_file_bytes"), "0");
  // A blank field still gets its row, holding an empty string, which is why the count below
  // includes the whole catalogue.
  EXPECT_EQ(stored("ai_search_enabled"), "");
  // 27 + 2 + 16 = 45 rows. The one inserted by hand is a catalogue key, so it is updated in place
  // and adds nothing to the sum.
  EXPECT_EQ(rowCount(), 27 + 2 + 16) << "every catalogue row, the two language rows and the sixteen logo rows";
  auto kept = db->GetRowPrepared("SELECT config_type, description, updated_at FROM vt_config WHERE config_key = ?",
                                 {"download_need_login"});
  EXPECT_EQ(toString((**kept)["description"]), "kept");
  EXPECT_GT(toInt64((**kept)["updated_at"]), 5);
  EXPECT_EQ(
      toString(*db->GetOnePrepared("SELECT config_type FROM vt_config WHERE config_key = 'default_user_group_id'")),
      "number");

  std::vector<std::string> changed;
  for (const std::string& line : actionLog()) {
    // The prefix config.update|config| is 21 characters long, so substr(21) leaves the detail,
    // such as "site_name changed". Lines of other actions are passed over.
    if (line.starts_with("config.update|config|")) changed.push_back(line.substr(21));
  }
  EXPECT_EQ(changed, (std::vector<std::string>{"site_name changed", "site_keywords changed", "site_description changed",
                                               "comment_moderation changed", "preview_max_unzip_bytes changed",
                                               "upload_max_file_bytes changed"}))
      << "unchanged and blank-to-blank rows leave no record";

  http::Response page = show();
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page, "value=\"My Code Hub\""));
  // The comma form that was posted comes back with a point and two decimals: 1572864 / 1048576 =
  // 1.50. A stored 0 stays a bare 0.
  EXPECT_TRUE(has(page, "name=\"cfg_preview_max_unzip_bytes\" value=\"1.50\""));
  EXPECT_TRUE(has(page, "name=\"cfg_upload_max_file_bytes\" value=\"0\""));
}

TEST_F(ConfigScreenTest, InputErrorsAreReportedBeforeAnythingIsWritten) {
  struct Case {
    std::map<std::string, std::string> changes;
    std::string message;
  };
  // Each case spoils one part of an otherwise valid form. 65 characters are one more than the name
  // may have; the end of the test saves one of exactly 64. The logo cases show that an outside
  // address or a blank doesn't count as an uploaded image.
  const Case cases[] = {
      {{{"cfg_site_name", std::string(65, 'n')}}, T("handlers.admin_config.err_name_len")},
      {{{"cfg_site_keywords", std::string(257, 'k')}}, T("handlers.admin_config.err_keywords_len")},
      {{{"cfg_site_description", std::string(513, 'd')}}, T("handlers.admin_config.err_desc_len")},
      {{{"cfg_preview_max_unzip_bytes", ""}}, T("handlers.admin_config.err_mib_required")},
      {{{"cfg_upload_max_file_bytes", "-2"}}, T("handlers.admin_config.err_mib_negative")},
      {{{"cfg_upload_max_file_bytes", "ten"}}, Tf("handlers.admin_config.err_mib_format", "\"ten\": invalid syntax")},
      {{{"logo_type", "image"}, {"logo", "https://cdn.example/logo.png"}}, T("admin.logo.err_image_required")},
      {{{"user_logo_type", "image"}, {"user_logo", ""}}, T("admin.logo.err_user_image_required")},
  };
  // A copy by value, so that the comparison in the loop covers the whole configuration as it was
  // before the first post.
  const Config before = *config();
  for (const Case& c : cases) {
    http::Response plain = save(form(c.changes));
    EXPECT_EQ(plain.status, 400) << c.message;
    EXPECT_EQ(plain.body, c.message + "\n");
    http::Response json = save(form(c.changes), true);
    EXPECT_EQ(json.status, 400);
    EXPECT_EQ(json.body, "{\"message\":" + encodeJSON(Value(c.message)) + ",\"success\":false}\n");
    // The table began empty, so zero rows proves that no part of the form was written, including
    // the fields that were valid.
    EXPECT_EQ(rowCount(), 0) << c.message;
    EXPECT_EQ(*config(), before) << c.message;
  }
  // 64 characters are allowed, counted as characters rather than bytes.
  std::string name;
  // The character takes three bytes in UTF-8, so the name is 192 bytes long and would fail a limit
  // of 64 bytes.
  for (int i = 0; i < 64; ++i) name += "名";
  EXPECT_EQ(save(form({{"cfg_site_name", name}})).status, 302);
  EXPECT_EQ(config()->app.name, name);
}

TEST_F(ConfigScreenTest, ABlankNameKeepsTheSiteNameAndAjaxGetsTheMessage) {
  // The two blanks are treated differently: a blank name falls back to the current site name, and
  // that name is what gets stored, while blank keywords are kept blank and replaced by the default
  // list only for display.
  http::Response res = save(form({{"cfg_site_name", " "}, {"cfg_site_keywords", ""}}), true);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "{\"message\":" + encodeJSON(Value(T("handlers.admin_config.saved"))) + ",\"success\":true}\n");
  EXPECT_EQ(config()->app.name, "Test Site");
  EXPECT_EQ(stored("site_name"), "Test Site") << "the name stored is the one the pages show";
  EXPECT_EQ(config()->app.keywords, "");
  EXPECT_TRUE(has(show(), "value=\"" + AppSiteKeywords(config().get()) + "\""))
      << "blank keywords show the default list";
}

TEST_F(ConfigScreenTest, TheLanguageStepAppliesAtOnceAndStoresTheAppliedCode) {
  // The posted code is normalised before it is stored, ZH to zh-cn. The switch is compared with
  // the exact text 1, so "true" is stored as 0.
  EXPECT_EQ(save(form({{"language_default", "ZH"}, {"language_allow_switch", "true"}})).status, 302);
  EXPECT_EQ(GetSiteLanguageDefault(), "zh-cn");
  EXPECT_FALSE(LanguageSwitchAllowed()) << "only \"1\" turns switching on";
  EXPECT_EQ(stored("language_default"), "zh-cn");
  EXPECT_EQ(stored("language_allow_switch"), "0");
  EXPECT_EQ(toString(*db->GetOnePrepared("SELECT description FROM vt_config WHERE config_key = 'language_default'")),
            T("handlers.admin_config.lang_default_desc"));

  // The form's default of 1 for the switch is posted again here, so switching comes back on even
  // though the language code in the same form is unknown.
  EXPECT_EQ(save(form({{"language_default", "xx"}})).status, 302);
  EXPECT_EQ(stored("language_default"), "zh-cn") << "an unknown code keeps the current default";
  EXPECT_TRUE(LanguageSwitchAllowed());
}

TEST_F(ConfigScreenTest, TheScreenShowsStoredValuesGroupsAndAnOrphanGroup) {
  exec("INSERT INTO vt_groups (id, slug, name, status, sort_order) VALUES (7, 'vip', 'VIP <b>', 0, 0)");
  // The rows are written past the save, with values a save wouldn't store as they are: a group id
  // without a group, a flag with spaces around it, a size that isn't a number and a switch that is
  // neither 1 nor 0. The screen has to render with them.
  exec(
      "INSERT INTO vt_config (config_key, config_value) VALUES ('default_user_group_id', '42'), "
      "('download_check_referer', ' 0 '), ('upload_max_file_bytes', 'lots'), ('language_allow_switch', 'off')");
  http::Response res = show("/admin/config?flash=Saved%21");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_TRUE(has(res, "Saved!"));
  EXPECT_TRUE(has(res, "href=\"/oauth/start?intent=link&amp;redirect=%2Fadmin%2Fconfig\""))
      << "the administrator's own single-sign-on fields reach the page";
  // Group 42 doesn't exist, yet it stays in the list as the selected option, so that opening the
  // screen and saving it doesn't silently move the setting to another group.
  EXPECT_TRUE(has(res, "<option value=\"42\" selected>" + T("handlers.admin_config.orphan_group_name") + " (42)"));
  const std::size_t orphan = res.body.find("<option value=\"42\"");
  const std::size_t vip = res.body.find("<option value=\"7\">VIP &lt;b&gt; (vip)");
  ASSERT_NE(vip, std::string::npos);
  EXPECT_LT(orphan, vip) << "the orphan comes first, then groups by sort order";
  EXPECT_LT(vip, res.body.find("<option value=\"1\">管理员 (admin)"));
  EXPECT_TRUE(has(res, "name=\"cfg_upload_max_file_bytes\" value=\"lots\""));
  EXPECT_TRUE(has(res, "<option value=\"0\" selected>" + T("admin.config.bool_off")));
  // SetUp turned switching on in the process, so an unchecked box shows that the stored "off" is
  // what the page goes by.
  EXPECT_FALSE(has(res, "name=\"language_allow_switch\" value=\"1\" checked"));
  for (const adminCfgMeta& meta : adminCfgCatalog()) {
    EXPECT_TRUE(has(res, "name=\"cfg_" + meta.Key + "\"")) << meta.Key;
  }

  exec("UPDATE vt_config SET config_value = 'abc' WHERE config_key = 'default_user_group_id'");
  EXPECT_FALSE(has(show(), T("handlers.admin_config.orphan_group_name"))) << "a non-numeric value adds no group";
}

// A write that fails is the site's error reply in the request's form, never a refusal carrying
// the database's own text.
TEST_F(ConfigScreenTest, AFailedWriteAnswersTheGenericErrorNotTheDatabaseText) {
  // Without this column the upsert fails inside the database, after the form has passed
  // validation. That is the path under test, as opposed to a refusal for bad input.
  exec("ALTER TABLE vt_config RENAME COLUMN config_value TO config_value_gone");
  testing::internal::CaptureStderr();
  http::Response plain = save(form());
  http::Response json = save(form(), true);
  const std::string processLog = testing::internal::GetCapturedStderr();
  // Put back before the first check, so the table has its usual columns again whatever the checks
  // find.
  exec("ALTER TABLE vt_config RENAME COLUMN config_value_gone TO config_value");
  for (const http::Response* res : {&plain, &json}) {
    EXPECT_EQ(res->status, 500) << res->body;
    EXPECT_NE(res->body.find(T("error_internal_message")), std::string::npos) << res->body;
    EXPECT_EQ(res->body.find("Unknown column"), std::string::npos) << res->body;
  }
  // rfind with position 0 can match only at the start, which makes this a prefix test that still
  // allows a charset after the type.
  EXPECT_EQ(json.headers.get("Content-Type").rfind("application/json", 0), 0u);
  // The log names the row: "[admin config] upsert <key> failed: <cause>".
  EXPECT_NE(processLog.find("[admin config] upsert " + adminCfgCatalog().front().Key +
                            " failed: Error 1054 (42S22): Unknown column 'config_value'"),
            std::string::npos)
      << processLog;
}

// An upgraded site kept its page settings in config.json, the site name's row beside it possibly
// blank: the first start copies every set field into the database, later starts leave the
// stored (by then newer) values alone.
TEST_F(ConfigScreenTest, StartUpCopiesThePageSettingsOfTheFileOnce) {
  // Neither row survives the first copy: the blank name and the older keywords are both replaced
  // by what the file holds.
  exec("INSERT INTO vt_config (config_key, config_value) VALUES ('site_name', ''), ('site_keywords', 'kept')");
  ASSERT_TRUE(UpdateAndSave([](Config& c) -> Status {
    c.app.keywords = "file,kw";
    c.app.logoType = "text";
    c.app.logo = "Filed Logo";
    c.app.logoIconSize = 30;
    c.app.faviconRevision = 7;
    return {};
  }));
  ASSERT_TRUE(core::copyPageSettingsFromFile(*db, *GetConfig()));
  // Within this test the lambda hides the fixture's method of the same name. It reads through the
  // settings code itself, with (none) as the fallback.
  auto stored = [&](const char* key) { return core::siteConfigString(*db, key, "(none)"); };
  EXPECT_EQ(stored("site_name"), "Test Site") << "the file was the truth";
  EXPECT_EQ(stored("site_keywords"), "file,kw");
  EXPECT_EQ(stored("site_description"), "A site for tests.");
  EXPECT_EQ(stored("logo"), "Filed Logo");
  EXPECT_EQ(stored("logo_icon_size"), "30");
  EXPECT_EQ(stored("favicon_revision"), "7");
  EXPECT_EQ(stored("user_logo"), "(none)") << "blank fields are not copied";

  // Saved through the back office since: a later start copies nothing.
  ASSERT_TRUE(core::upsertSiteConfig(*db, "site_name", "Newer", "string", ""));
  ASSERT_TRUE(core::copyPageSettingsFromFile(*db, *GetConfig()));
  EXPECT_EQ(stored("site_name"), "Newer");
  // The file still says Test Site at this point. The value saved later in the database wins, and
  // the second copy has not overwritten it.
  EXPECT_EQ(config()->app.name, "Newer") << "pages show the database's value";
  EXPECT_EQ(config()->app.logoIconSize, 30);
}

}  // namespace
}  // namespace vt::sitesettings
