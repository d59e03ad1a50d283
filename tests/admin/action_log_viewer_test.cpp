/*
 * Writes day files of the action log by hand, then serves the log screen over them as JSON or as
 * the full page. The replies are searched for exact pieces of text, so the JSON checks also fix
 * the order of the neighbouring keys. The tests cover search, paging, the choice of day, line
 * numbers and the wording of setting changes.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "admin/action_log_screen.h"
#include "admin_fixture.h"
#include "core/i18n/translate.h"
#include "platform/base/format.h"

namespace vt::admin {

using namespace vt::services;
using namespace vt::core;

namespace {

namespace fs = std::filesystem;

class AdminLogViewerTest : public test::AdminTest {
 protected:
  // A day file of the given lines; each record line names its action and administrator id.
  static void writeDay(const std::string& date, const std::vector<std::string>& lines) {
    fs::create_directories(adminLogDir());
    // Opening the stream truncates the file, so a second call for the same date replaces its
    // lines. The stream closes on return, which flushes the lines before a screen reads them.
    std::ofstream out(fs::path(adminLogDir()) / (date + ".log"));
    for (const std::string& line : lines) out << line << "\n";
  }
  static std::string record(const std::string& action, int64_t adminID, const std::string& content) {
    // The action and content go into the JSON unescaped, so they must hold no quotes or
    // backslashes.
    return strf(R"({"created_at":1700000000,"admin_id":%lld,"admin_name":"boss","action":"%s","module":"m",)"
                R"("content":"%s","ip":"10.0.0.1","user_agent":"ua"})",
                static_cast<long long>(adminID), action.c_str(), content.c_str());
  }
  http::Response get(const std::string& query, bool json = true) {
    return serveScreen(adminLogs, request("GET", "/admin/logs?" + query + (json ? "&ajax=1" : ""), "boss"));
  }
  static bool has(const http::Response& res, const std::string& text) {
    return res.body.find(text) != std::string::npos;
  }
  // Whether the reply holds the text with today's date between `before` and `after`: the screen
  // takes today when it serves, which is the test's today or, past midnight, the next day.
  bool hasToday(const http::Response& res, const std::string& before, const std::string& after) const {
    return has(res, before + today + after) || has(res, before + localDateText(std::time(nullptr)) + after);
  }
  // Taken once per test, so the file name and the query agree even if midnight passes between
  // them.
  const std::string today = localDateText(std::time(nullptr));
  const std::string yesterday = localDateText(std::time(nullptr) - 86400);
};

TEST_F(AdminLogViewerTest, PagesNewestFirstAfterTheSearch) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 41; ++i) lines.push_back(record("article.approve", 7, "n=" + std::to_string(i)));
  lines.push_back(record("tags.merge_tag", 88, "n=42"));
  writeDay(today, lines);

  // The search ignores case and matches 41 of the 42 records. At 40 a page, the first page holds
  // n=41 down to n=2 and the second holds n=1 alone.
  http::Response first = get("date=" + today + "&q=ARTICLE");
  EXPECT_EQ(first.status, 200);
  EXPECT_TRUE(has(first, "\"total\":41,\"totalPages\":2")) << first.body;
  EXPECT_TRUE(has(first, "\"content\":\"n=41\"")) << "newest first";
  // The closing quote belongs to the text, so "n=1" is not found inside "n=10" or "n=11".
  EXPECT_FALSE(has(first, "\"content\":\"n=1\""));

  http::Response second = get("date=" + today + "&q=article&page=2");
  // The id is the record's line number in the day file, not its place in the result: n=1 comes
  // last here but has id 1.
  EXPECT_TRUE(has(second, "\"content\":\"n=1\",\"created_at\":1700000000,\"id\":1,")) << second.body;
  EXPECT_FALSE(has(second, "\"content\":\"n=2\""));

  // Zero, a word and a negative number all read as page 1.
  for (const char* page : {"0", "x", "-3"}) {
    EXPECT_TRUE(has(get("date=" + today + "&q=article&page=" + page), "\"page\":1,")) << page;
  }
  // A page past the end is not moved back to the last one: it has null rows but keeps the totals.
  http::Response beyond = get("date=" + today + "&q=article&page=5");
  EXPECT_TRUE(has(beyond, "\"rows\":null,\"total\":41,\"totalPages\":2")) << beyond.body;

  // 88 occurs just in the last record's administrator id, so this shows that the search covers
  // that field.
  http::Response byAdmin = get("date=" + today + "&q=88");
  EXPECT_TRUE(has(byAdmin, "\"action\":\"tags.merge_tag\"")) << byAdmin.body;
  EXPECT_TRUE(has(byAdmin, "\"total\":1,")) << byAdmin.body;
}

TEST_F(AdminLogViewerTest, ChoosesTheDayAndNumbersLines) {
  // Four lines, of which the second is blank and the third is not JSON, so a.second must get id 4
  // rather than 2.
  writeDay(yesterday, {record("a.first", 1, "x"), "", "not json", record("a.second", 1, "y")});

  http::Response day = get("date=" + yesterday);
  EXPECT_TRUE(has(day,
                  "\"action\":\"a.second\",\"admin_id\":1,\"admin_name\":\"boss\",\"content\":\"y\","
                  "\"created_at\":1700000000,\"id\":4,"))
      << "the blank and the unreadable line still count: " << day.body;
  EXPECT_TRUE(has(day, "\"hasDayFile\":true")) << day.body;
  // No file today: today comes first among the choices.
  EXPECT_TRUE(hasToday(day, "\"dates\":[\"", "\",\"" + yesterday + "\"]")) << day.body;

  // A day that does not exist, a word, a month without its leading zero and an empty value all
  // fall back to today, which has no file because the test wrote yesterday's alone.
  for (const char* bad : {"2026-02-30", "banana", "2026-1-05", ""}) {
    http::Response res = get(std::string("date=") + bad);
    SCOPED_TRACE(bad);
    EXPECT_TRUE(hasToday(res, "\"date\":\"", "\"")) << res.body;
    EXPECT_TRUE(has(res, "\"hasDayFile\":false,\"page\":1,\"pageSize\":40,\"q\":\"\",\"rows\":null,\"total\":0,"))
        << res.body;
  }
}

TEST_F(AdminLogViewerTest, PageShowsTheRecordsAndThePager) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 45; ++i) lines.push_back(record("comment.moderate", 1, "comment_id=" + std::to_string(i)));
  writeDay(yesterday, lines);
  http::Response res = get("date=" + yesterday + "&q=comment", false);
  EXPECT_EQ(res.status, 200) << res.body;
  // Row 45 is the newest line. With 40 rows on this page 5 remain, hence the link to page 2, which
  // keeps both the date and the search.
  EXPECT_TRUE(has(res, "data-log-row=\"45\""));
  EXPECT_TRUE(has(res, "comment_id=45"));
  EXPECT_TRUE(has(res, "/admin/logs?date=" + yesterday + "&amp;q=comment&amp;page=2")) << res.body;
  EXPECT_TRUE(has(res, "<option value=\"" + yesterday + "\" selected>"));

  http::Response empty = get("", false);
  EXPECT_TRUE(has(empty, T("admin.logs.no_file")));
}

TEST_F(AdminLogViewerTest, SettingsRecordsNameTheSettingInTheReadersLanguage) {
  // One record for each case: a labelled setting, a key without a label, and a labelled key under
  // another action.
  writeDay(today, {record("config.update", 1, "site_keywords changed"), record("config.update", 1, "odd_key changed"),
                   record("item.approve", 1, "site_name changed")});
  struct Case {
    const char* locale;
    const char* shown;
  };
  for (const Case& c : {Case{"zh-cn", "修改了设置：SEO 关键词（site_keywords）"},
                        Case{"en", "Setting changed: SEO keywords (site_keywords)"}}) {
    SCOPED_TRACE(c.locale);
    // Bound before get() runs, because the request takes its locale from core::CurrentLocale()
    // when it is built.
    LocaleBinding reader(c.locale);
    http::Response res = get("date=" + today, false);
    EXPECT_TRUE(has(res, c.shown)) << res.body;
    // A key the screen does not label, and another action, show as they were recorded.
    EXPECT_TRUE(has(res, ">odd_key changed<"));
    EXPECT_TRUE(has(res, ">site_name changed<"));
    // The record itself, and the search over it, stay as written.
    EXPECT_TRUE(has(get("date=" + today + "&q=site_keywords%20changed"), "\"content\":\"site_keywords changed\""));
  }
}

}  // namespace
}  // namespace vt::admin
