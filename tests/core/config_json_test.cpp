/*
 * Pins the JSON form of the config record in both directions. Most tests send a record through
 * serializeConfig, parseConfigJson or both and compare the outcome with the record or with exact
 * text. The writer has a fixed key order and layout and leaves out unset optional values, while
 * the reader accepts keys in any case, ignores unknown ones and refuses a wrong type anywhere in
 * the record. fullConfig supplies the filled record, so a new field must be set there before the
 * round trip, key order and example file tests can notice it.
 */
#include "core/config/config_json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "config_test_support.h"

namespace vt::core {
namespace {

using testing_support::fullConfig;

// Equality covers only what fullConfig sets to a value other than its default: a field left at its
// default would compare equal even if the writer dropped it.
TEST(ConfigJsonTest, RoundTripKeepsEveryField) {
  Config original = fullConfig();
  auto parsed = parseConfigJson(serializeConfig(original));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(*parsed, original);
}

// The oauth2 and r2 sections are optional, so an absent one must come back absent and not as an
// empty record, which would compare unequal.
TEST(ConfigJsonTest, RoundTripOfEmptyRecordKeepsAbsentSections) {
  auto parsed = parseConfigJson(serializeConfig(Config{}));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(*parsed, Config{});
}

TEST(ConfigJsonTest, EmptyRecordIsWrittenWithAlwaysKeysOnly) {
  // The text is compared byte for byte, including the two-space indent and the final newline.
  // Zero, false and empty values are still written for these keys, and register_enabled appears as
  // null when unset. Other keys, such as max_queue_wait_seconds and the whole oauth2 and r2
  // sections, are left out while they hold nothing.
  const std::string expected = R"({
  "server": {
    "host": "",
    "port": 0
  },
  "database": {
    "host": "",
    "port": "",
    "user": "",
    "password": "",
    "database": "",
    "charset": "",
    "collation": "",
    "max_open_conns": 0,
    "max_idle_conns": 0
  },
  "app": {
    "name": "",
    "debug": false,
    "register_enabled": null
  },
  "admin": {
    "username": "",
    "daily_report_enabled": false,
    "security_notify_email": "",
    "site_url": ""
  },
  "mail": {
    "enable": false,
    "notify_admin_on_ticket": false,
    "notify_user_on_reply": false,
    "notify_admin_on_inquiry": false,
    "smtp_host": "",
    "smtp_port": 0,
    "smtp_user": "",
    "smtp_pass": "",
    "from_email": "",
    "from_name": "",
    "alert_email": "",
    "daily_limit_alert": 0
  },
  "ipgeo": {
    "v4_xdb_path": "",
    "v6_xdb_path": ""
  }
}
)";
  EXPECT_EQ(serializeConfig(Config{}), expected);
}

TEST(ConfigJsonTest, EmptyOptionalSectionsKeepOnlyTheirAlwaysKeys) {
  Config c;
  c.oauth2 = OAuth2Config{};
  c.r2 = R2Config{};
  std::string text = serializeConfig(c);
  // The match spans several lines on purpose. The closing brace right after redirect_uri shows
  // that scopes, the login switches and the other later keys are left out, and client_id right
  // after enabled shows the same for provider.
  EXPECT_NE(text.find(R"(  "oauth2": {
    "enabled": false,
    "client_id": "",
    "client_secret": "",
    "authorize_url": "",
    "token_url": "",
    "userinfo_url": "",
    "redirect_uri": ""
  },
  "r2": {
    "account_id": "",)"),
            std::string::npos)
      << text;
}

// Every key of a fully filled record appears once, in record order.
TEST(ConfigJsonTest, KeysAreWrittenInRecordOrder) {
  // Section names and their members stand in one flat list, so names repeat: host and port occur
  // under both server and database, and database is a section as well as a member of it. A new key
  // belongs at the place where the writer emits it, not at the end.
  const std::vector<std::string> order = {"server",
                                          "host",
                                          "port",
                                          "max_queue_wait_seconds",
                                          "database",
                                          "host",
                                          "port",
                                          "user",
                                          "password",
                                          "database",
                                          "charset",
                                          "collation",
                                          "max_open_conns",
                                          "max_idle_conns",
                                          "app",
                                          "name",
                                          "logo_type",
                                          "logo",
                                          "logo_icon",
                                          "logo_icon_color",
                                          "logo_icon_shape",
                                          "logo_icon_size",
                                          "logo_font_size",
                                          "logo_text_color",
                                          "user_logo_type",
                                          "user_logo",
                                          "user_logo_icon",
                                          "user_logo_icon_color",
                                          "user_logo_icon_shape",
                                          "user_logo_icon_size",
                                          "user_logo_font_size",
                                          "user_logo_text_color",
                                          "favicon_url",
                                          "favicon_revision",
                                          "keywords",
                                          "description",
                                          "debug",
                                          "register_enabled",
                                          "item_url_secret",
                                          "trust_forwarded_host",
                                          "trusted_proxies",
                                          "show_public_browse_filters",
                                          "ota_extra_allowed_hosts",
                                          "official_hub_url",
                                          "captcha_answer_log",
                                          "admin",
                                          "username",
                                          "daily_report_enabled",
                                          "security_notify_email",
                                          "site_url",
                                          "mail",
                                          "enable",
                                          "notify_admin_on_ticket",
                                          "notify_user_on_reply",
                                          "notify_admin_on_inquiry",
                                          "smtp_host",
                                          "smtp_port",
                                          "smtp_user",
                                          "smtp_pass",
                                          "from_email",
                                          "from_name",
                                          "alert_email",
                                          "daily_limit_alert",
                                          "oauth2",
                                          "enabled",
                                          "provider",
                                          "client_id",
                                          "client_secret",
                                          "authorize_url",
                                          "token_url",
                                          "userinfo_url",
                                          "redirect_uri",
                                          "scopes",
                                          "logout_url",
                                          "disable_local_login",
                                          "enable_local_login",
                                          "disable_local_register",
                                          "enable_local_register",
                                          "cookie_secure",
                                          "trust_email_link",
                                          "session_embed_url",
                                          "r2",
                                          "account_id",
                                          "access_key_id",
                                          "secret_access_key",
                                          "bucket",
                                          "endpoint",
                                          "region",
                                          "public_url",
                                          "key_prefix",
                                          "presign_seconds",
                                          "max_screenshot_mb",
                                          "max_video_mb",
                                          "max_archive_mb",
                                          "ipgeo",
                                          "v4_xdb_path",
                                          "v6_xdb_path"};
  std::string text = serializeConfig(fullConfig());
  std::vector<std::string> keys;
  // Each match of quote, colon and space marks the end of a key. The search goes back to the line
  // break before it and takes the first quote after that as the start of the key, which works
  // because the writer puts each key on its own line. Array elements have no colon after their
  // quote and are passed over. The step of 3 moves beyond the matched characters, and a string
  // value containing them would add a false entry.
  for (std::size_t pos = 0; (pos = text.find("\": ", pos)) != std::string::npos; pos += 3) {
    std::size_t start = text.rfind("\n", pos);
    std::size_t quote = text.find('"', start);
    keys.push_back(text.substr(quote + 1, pos - quote - 1));
  }
  EXPECT_EQ(keys, order);
  EXPECT_EQ(text.back(), '\n');
  // Array elements go on lines of their own, two spaces deeper than their key. The comma at the
  // end of the match shows that another element follows.
  EXPECT_NE(text.find("    \"ota_extra_allowed_hosts\": [\n      \"https://mirror.example\",\n"), std::string::npos);
}

TEST(ConfigJsonTest, TriStatesKeepFalseAndLeaveOutOnlyAbsence) {
  Config c;
  c.app.showPublicBrowseFilters = false;
  c.oauth2 = OAuth2Config{};
  // False is an answer of its own and must be written, because leaving it out would read back as
  // unset.
  c.oauth2->disableLocalLogin = false;
  std::string text = serializeConfig(c);
  EXPECT_NE(text.find("\"show_public_browse_filters\": false"), std::string::npos);
  EXPECT_NE(text.find("\"disable_local_login\": false"), std::string::npos);
  // The search cannot hit the disable key by accident, since "disable_local_login" does not
  // contain "enable_local_login".
  EXPECT_EQ(text.find("enable_local_login"), std::string::npos);
  // This switch differs from the other tri-states: when unset it is written as null instead of
  // being left out.
  EXPECT_NE(text.find("\"register_enabled\": null"), std::string::npos);

  c.app.registerEnabled = true;
  EXPECT_NE(serializeConfig(c).find("\"register_enabled\": true"), std::string::npos);
}

TEST(ConfigJsonTest, InvalidUtf8IsRepairedSoTheFileStaysReadable) {
  Config c;
  // The byte 0xff never occurs in valid UTF-8. The writer puts U+FFFD in its place, the three
  // bytes EF BF BD, and keeps the text around it, so one bad byte in a name cannot make the whole
  // config unreadable.
  c.app.name = "bad\xff name";
  auto parsed = parseConfigJson(serializeConfig(c));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->app.name, "bad\xEF\xBF\xBD name");
}

TEST(ConfigJsonTest, KeysMatchIgnoringCaseAndUnknownKeysAreIgnored) {
  // Unknown keys are tried both inside a section and at the top level, with an array and an object
  // as values, since both must be skipped whole.
  auto parsed = parseConfigJson(R"({
    "SERVER": {"Host": "h", "PORT": 9, "extra": [1, 2]},
    "Database": {"Max_Open_Conns": 5, "PORT": "3307"},
    "App": {"Register_Enabled": false, "OTA_Extra_Allowed_Hosts": ["https://m.example", null]},
    "OAuth2": {"Enabled": true, "CLIENT_ID": "cid"},
    "IPGEO": {"V4_XDB_PATH": "a"},
    "unknown": {"x": 1}
  })");
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->server.host, "h");
  EXPECT_EQ(parsed->server.port, 9);
  EXPECT_EQ(parsed->database.maxOpenConns, 5);
  EXPECT_EQ(parsed->database.port, "3307");
  EXPECT_EQ(parsed->app.registerEnabled, std::optional<bool>(false));
  // A null inside the list becomes an empty string and keeps its place, so the list still has two
  // entries.
  EXPECT_EQ(parsed->app.otaExtraAllowedHosts, (std::vector<std::string>{"https://m.example", ""}));
  ASSERT_TRUE(parsed->oauth2);
  EXPECT_TRUE(parsed->oauth2->enabled);
  EXPECT_EQ(parsed->oauth2->clientID, "cid");
  // The r2 section was never mentioned in the text, so it stays absent instead of being created
  // empty.
  EXPECT_FALSE(parsed->r2);
  EXPECT_EQ(parsed->ipgeo.v4XdbPath, "a");
}

TEST(ConfigJsonTest, AByteOrderMarkBeforeTheObjectIsSkipped) {
  auto parsed = parseConfigJson("\xEF\xBB\xBF{\"server\": {\"port\": 9}}");
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->server.port, 9);
  // Two of the three mark bytes are not a mark, so they stay in the text and make it invalid JSON.
  EXPECT_FALSE(parseConfigJson("\xEF\xBB{}")) << "only the whole mark is skipped";
}

TEST(ConfigJsonTest, NullMeansAbsent) {
  auto parsed =
      parseConfigJson(R"({"server": null, "app": {"name": null, "register_enabled": null}, "oauth2": null, "r2": {}})");
  ASSERT_TRUE(parsed) << parsed.error().message;
  // For a section that is always present, null leaves the defaults in place. For the optional
  // oauth2 section below, it leaves no section at all.
  EXPECT_EQ(parsed->server, ServerConfig{});
  EXPECT_FALSE(parsed->app.registerEnabled);
  EXPECT_FALSE(parsed->oauth2);
  EXPECT_TRUE(parsed->r2);  // an empty object is a present section
}

TEST(ConfigJsonTest, WrongTypesFailTheWholeRead) {
  struct Case {
    const char* json;
    const char* errorPart;
  };
  // Errors name the field by its dotted path, or just the section when the section itself has the
  // wrong type. Numbers are never converted from strings or the other way round: database.port is
  // a string and server.port a number. An integer field refuses 1e3 although its value is the
  // whole number 1000, and 18446744073709551615, which is 2^64-1, is out of range. Null is
  // accepted for a member but not for the top level, and text after the closing brace makes the
  // input invalid.
  const Case cases[] = {
      {R"({"database": {"port": 3306}})", "database.port"},
      {R"({"server": {"port": "8002"}})", "server.port"},
      {R"({"server": {"port": 80.5}})", "server.port"},
      {R"({"server": {"port": 1e3}})", "server.port"},
      {R"({"server": {"port": 18446744073709551615}})", "server.port"},
      {R"({"app": {"debug": "true"}})", "app.debug"},
      {R"({"app": {"register_enabled": 1}})", "app.register_enabled"},
      {R"({"app": {"ota_extra_allowed_hosts": "https://x"}})", "app.ota_extra_allowed_hosts"},
      {R"({"app": {"ota_extra_allowed_hosts": [1]}})", "app.ota_extra_allowed_hosts"},
      {R"({"oauth2": 5})", "oauth2"},
      {R"({"server": []})", "server"},
      {R"([])", "top level"},
      {"null", "top level"},
      {R"({"server": {)", "invalid JSON"},
      {R"({"server": {}} trailing)", "invalid JSON"},
  };
  for (const Case& c : cases) {
    auto parsed = parseConfigJson(c.json);
    // Stops at a row that parses by mistake, because the next check reads the error.
    ASSERT_FALSE(parsed) << c.json;
    EXPECT_NE(parsed.error().message.find(c.errorPart), std::string::npos)
        << c.json << " -> " << parsed.error().message;
  }
}

TEST(ConfigJsonTest, IPGeoSectionIsReadAlone) {
  // The string port would make parseConfigJson fail, as the table above shows, but here it lies
  // outside the section being read and is ignored. The section's own values are still checked, so
  // a number as a path is refused.
  auto ipgeo = parseIPGeoSection(R"({"server": {"port": "wrong"}, "IPGeo": {"v4_xdb_path": "x", "v6_xdb_path": "y"}})");
  ASSERT_TRUE(ipgeo) << ipgeo.error().message;
  EXPECT_EQ(*ipgeo, (IPGeoConfig{"x", "y"}));
  EXPECT_FALSE(parseIPGeoSection(R"({"ipgeo": {"v4_xdb_path": 4}})"));
}

// Collects key names by going back from each closing quote to the nearest quote before it, so
// unlike the loop in the key order test it does not need one key per line. In {"port": 9 the
// closing quote is at 6 and the opening one at 1, which gives 4 characters from position 2. The
// set forgets order, repeats and nesting, so a key missing from one section goes unnoticed if
// another section has the same name.
std::set<std::string> keysOf(const std::string& text) {
  std::set<std::string> keys;
  for (std::size_t close = 0; (close = text.find("\": ", close)) != std::string::npos; close += 3) {
    std::size_t open = text.rfind('"', close - 1);
    keys.insert(text.substr(open + 1, close - open - 1));
  }
  return keys;
}

TEST(ConfigJsonTest, ExampleFileListsEveryKeyWithSafeValues) {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  // The example file lies in the source tree, so without its location the test is skipped rather
  // than failed.
  if (!source) GTEST_SKIP() << "VANTREL_SOURCE_DIR not set";
  std::string text = testing_support::readFile(std::string(source) + "/config.example.json");
  auto example = parseConfigJson(text);
  ASSERT_TRUE(example) << example.error().message;
  // The sets must be equal in both directions: a key the example lacks fails, and so does one that
  // the writer does not produce.
  EXPECT_EQ(keysOf(text), keysOf(serializeConfig(fullConfig())));
  EXPECT_EQ(example->server, (ServerConfig{"0.0.0.0", 8002, kDefaultMaxQueueWaitSeconds}));
  EXPECT_EQ(example->database.password, "");
  EXPECT_FALSE(example->app.trustForwardedHost);
  EXPECT_FALSE(example->app.debug);
  EXPECT_FALSE(example->app.captchaAnswerLog);
  EXPECT_FALSE(example->mail.enable);
  // The example lists the keys of oauth2 and r2 too, yet as shipped neither section may count as
  // ready for use.
  EXPECT_FALSE(example->OAuth2Ready());
  EXPECT_FALSE(example->R2Configured());
  // The example spells out the default paths, so a change to these constants has to be made in the
  // example file as well.
  EXPECT_EQ(example->ipgeo, (IPGeoConfig{kDefaultIPGeoV4Path, kDefaultIPGeoV6Path}));
}

}  // namespace
}  // namespace vt::core
