/*
 * Checks the administrator action log by writing day files below a temporary project root and
 * reading them back through the log's own functions. The fixture sets the root for one test at a
 * time, so appended records, hand-made files and the pages read back meet in the same
 * cache/admin_logs directory. Files are named by local date, so the tests that depend on today
 * repeat their setup when midnight passes. The last two tests need no files: they cover the day
 * bounds in local time and the text of access records.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/json_encode.h"
#include "services/admin/admin_action_log.h"
#include "services/admin/admin_log_file.h"
#include "services/admin/day_bounds.h"
#include "support/scoped_workdir.h"

namespace vt::services {
namespace {

namespace fs = std::filesystem;

class AdminLogTest : public ::testing::Test {
 protected:
  // The extra "/./" makes the root untidy on purpose: adminLogDir() must still give the plain path
  // that the append test compares with.
  void SetUp() override { SetProjectRoot(workdir.root().string() + "/./"); }
  // The root is not held by the fixture, so it is cleared here; otherwise it would go on naming
  // this test's workdir.
  void TearDown() override { SetProjectRoot(""); }

  fs::path dir() const { return workdir.root() / "cache/admin_logs"; }
  static std::string today() { return localDateText(std::time(nullptr)); }
  // One hour past that day's midnight is well inside the day, so the text names the intended date
  // and does not hang on the exact boundary.
  static std::string daysAgo(int days) {
    return localDateText(static_cast<std::time_t>(localMidnightDaysAgo(days) + 3600));
  }
  // Makes an empty log file, creating the directory first because an ofstream cannot do so.
  // Retention goes by the name, so no content is needed.
  void touch(const std::string& name) const {
    fs::create_directories(dir());
    std::ofstream(dir() / name) << "";
  }

  test::ScopedWorkdir workdir;
};

TEST_F(AdminLogTest, AppendWritesOneJSONLinePerRecordUnderTheProjectRoot) {
  EXPECT_EQ(adminLogDir(), (workdir.root() / "cache/admin_logs").string());
  // Both records in the file of one day: written again when midnight came between them.
  std::string day;
  do {
    fs::remove_all(dir());
    day = today();
    ASSERT_TRUE(
        AppendAdminFileLog(3, "boss", "item.update_meta", "admin", "<b>x</b>", "10.0.0.1", std::string(600, 'u')));
    ASSERT_TRUE(AppendAdminFileLog(0, "", "submit.post", "admin", "second", "", "ua"));
  } while (today() != day);
  fs::path file = dir() / (day + ".log");
  std::ifstream in(file);
  std::string first, second, third;
  std::getline(in, first);
  std::getline(in, second);
  // A third getline must fail, which proves that two appends gave exactly two lines.
  EXPECT_FALSE(std::getline(in, third));
  EXPECT_TRUE(first.starts_with("{\"created_at\":")) << first;
  EXPECT_NE(first.find(",\"admin_id\":3,\"admin_name\":\"boss\",\"action\":\"item.update_meta\",\"module\":\"admin\","
                       "\"content\":\"\\u003cb\\u003ex\\u003c/b\\u003e\",\"ip\":\"10.0.0.1\",\"user_agent\":\"" +
                       std::string(500, 'u') + "\"}"),
            std::string::npos)
      << first;
  EXPECT_EQ((fs::status(file).permissions() & fs::perms::mask), fs::perms(0644));

  auto page = ReadAdminLogPage(day, "", 1, 40);
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page->total, 2);
  // Rows come newest first and the id is the line number in the file, so the second record leads
  // with id 2.
  EXPECT_EQ(page->rows[0]["id"], Value(2));
  EXPECT_EQ(page->rows[0]["content"], Value("second"));
  EXPECT_EQ(page->rows[1]["admin_name"], Value("boss"));
  EXPECT_EQ(page->rows[1]["user_agent"].asString().size(), 500u);
}

TEST_F(AdminLogTest, RetentionKeepsSevenDaysAndNeverTouchesOtherFiles) {
  // The days are counted back from the code's today: laid out again when midnight came meanwhile.
  std::vector<std::string> back;  // back[n]: the date n days ago
  std::vector<std::string> dates;
  do {
    fs::remove_all(dir());
    back.clear();
    for (int days = 0; days <= 20; ++days) back.push_back(daysAgo(days));
    // Nine files, for today and the eight days before. Seven dates stay, back[0] to back[6], so
    // back[7] is the first to go.
    for (int days = 0; days < 9; ++days) touch(back[days] + ".log");
    touch(back[8] + ".LOG");  // capital extension ages out like the others
    touch("notes.log");
    touch("2020-13-01.log");
    touch("old.txt");
    fs::create_directories(dir() / (back[20] + ".log"));  // a directory is not a log file
    // Listing also prunes: the checks below find the old files gone though nothing has been
    // appended yet.
    dates = ListAdminLogDates();
  } while (today() != back[0]);
  EXPECT_EQ(dates, std::vector<std::string>(back.begin(), back.begin() + 7));
  EXPECT_FALSE(fs::exists(dir() / (back[8] + ".LOG")));
  EXPECT_FALSE(fs::exists(dir() / (back[7] + ".log")));
  // A name that is no real date, such as month 13, or that has another extension is left alone
  // however old it looks.
  for (const char* kept : {"notes.log", "2020-13-01.log", "old.txt"}) EXPECT_TRUE(fs::exists(dir() / kept)) << kept;
  EXPECT_TRUE(fs::is_directory(dir() / (back[20] + ".log")));

  // An append prunes too.
  touch(daysAgo(10) + ".log");
  ASSERT_TRUE(AppendAdminFileLog(1, "a", "x", "admin", "", "", ""));
  EXPECT_FALSE(fs::exists(dir() / (daysAgo(10) + ".log")));
}

TEST_F(AdminLogTest, PagesSearchAndLineNumbers) {
  fs::create_directories(dir());
  std::string day = "2024-02-29";
  {
    // The inner block closes the stream, so the whole file is on disk before the first read.
    std::ofstream out(dir() / (day + ".log"));
    for (int i = 1; i <= 100; ++i) {
      if (i == 3) out << "\n";                      // blank line: numbered, skipped
      if (i == 4) out << "{not json\n";             // undecodable: numbered, skipped
      if (i == 5) out << "{\"admin_id\":\"x\"}\n";  // wrong type: skipped
      // Record i stands on line i + 3 from i = 5 on, after the three bad lines. Records 50, 60, 70
      // and 80 each differ in one field, so that a search can find exactly one of them.
      out << encodeJSONObject({{"created_at", i},
                               {"admin_id", i == 50 ? 4242 : 1},
                               {"admin_name", i == 60 ? "Zoë Admin" : "root"},
                               {"action", "a" + std::to_string(i)},
                               {"module", "admin"},
                               {"content", "c"},
                               {"ip", i == 70 ? "192.168.77.9" : "10.0.0.1"},
                               {"user_agent", i == 80 ? "Mozilla/5.0 FireFox" : "curl"}})
          << "\n";
    }
  }
  auto first = ReadAdminLogPage(" " + day + " ", "", 1, 40);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->total, 100);
  ASSERT_EQ(first->rows.size(), 40u);
  EXPECT_EQ(first->rows[0]["action"], Value("a100"));
  EXPECT_EQ(first->rows[0]["id"], Value(103));  // three extra lines came before it
  EXPECT_EQ(first->rows[39]["action"], Value("a61"));
  // 100 records in pages of 40 leave 20 for page 3. Page 4 is empty but still reports the full
  // total.
  EXPECT_EQ(ReadAdminLogPage(day, "", 3, 40)->rows.size(), 20u);
  auto past = ReadAdminLogPage(day, "", 4, 40);
  EXPECT_TRUE(past->rows.empty());
  EXPECT_EQ(past->total, 100);
  EXPECT_EQ(ReadAdminLogPage(day, "", 0, 0)->rows.size(), 40u);  // page 1, size 40

  struct Case {
    const char* q;
    const char* action;
  };
  // The search looks in the address, user agent, admin id and admin name. It matches part of a
  // value and ignores case, also beyond ASCII: "ZOË" finds "Zoë Admin".
  const Case cases[] = {{"168.77", "a70"}, {"firefox", "a80"}, {"4242", "a50"}, {"ZOË", "a60"}};
  for (const Case& c : cases) {
    auto found = ReadAdminLogPage(day, c.q, 1, 40);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->total, 1) << c.q;
    EXPECT_EQ(found->rows[0]["action"], Value(c.action)) << c.q;
  }

  EXPECT_EQ(ReadAdminLogPage("2024-03-01", "", 1, 40)->total, 0);  // no file, no error
  // The date becomes part of a file name, so path pieces, an unpadded month, a day the month lacks
  // and empty text are all turned down with the same message.
  for (const char* bad : {"../../config", "2024-3-01", "2024-02-30", "", "2024-02-29/../x"})
    EXPECT_EQ(ReadAdminLogPage(bad, "", 1, 40).error().message, "invalid date") << bad;
}

TEST_F(AdminLogTest, AnOverlongLineFailsTheRead) {
  fs::create_directories(dir());
  // The first line is short, yet the half-megabyte line after it fails the whole read; no partial
  // page comes back.
  std::ofstream(dir() / "2024-01-01.log") << "{}\n" << std::string(512 * 1024, 'x') << "\n";
  EXPECT_FALSE(ReadAdminLogPage("2024-01-01", "", 1, 40));
}

TEST(AdminDayBoundsTest, StrictDatesInLocalTime) {
  int64_t start = parseDayStartUnix(" 2024-02-29 ");
  ASSERT_GT(start, 0);
  // The end is the day's last second, not the next midnight: 24 * 3600 - 1 = 86399.
  EXPECT_EQ(parseDayEndUnix("2024-02-29") - start, 86399);
  std::time_t t = static_cast<std::time_t>(start);
  std::tm local{};
  localtime_r(&t, &local);
  EXPECT_EQ(local.tm_hour, 0);
  EXPECT_EQ(local.tm_mday, 29);
  // Zero stands for an invalid date in both functions. 2023-02-29 fails because 2023 is no leap
  // year.
  for (const char* bad : {"2024-2-29", "", "  ", "2023-02-29", "2024-00-10", "24-02-29", "2024/02/29"}) {
    EXPECT_EQ(parseDayStartUnix(bad), 0) << bad;
    EXPECT_EQ(parseDayEndUnix(bad), 0) << bad;
  }
  const std::time_t before = std::time(nullptr);
  const int64_t todayStart = todayStartUnix();
  // Midnight may pass between the readings of the clock, so the start of either day is accepted.
  EXPECT_THAT(todayStart, testing::AnyOf(*localDateMidnight(localDateText(before)),
                                         *localDateMidnight(localDateText(std::time(nullptr)))));
}

TEST(AdminAccessLogTest, ContentCutsLongQueriesAndPaths) {
  EXPECT_EQ(adminAccessLogContent("/admin/items", ""), "/admin/items");
  EXPECT_EQ(adminAccessLogContent("/admin/items", "a=1"), "/admin/items?a=1");
  std::string query(1000, 'q');
  // The query is cut to 400 bytes before it is joined to the path.
  EXPECT_EQ(adminAccessLogContent("/p", query), "/p?" + std::string(400, 'q') + "…");
  std::string path = "/" + std::string(799, 'p');
  // The joined text has its own limit of 800 bytes. This path fills it alone, so the "?" and the
  // query vanish and only the ellipsis follows.
  EXPECT_EQ(adminAccessLogContent(path, query), path + "…");
  // The last character takes three bytes, and a cut at 3 would keep just one of them, so the text
  // ends after "ab".
  EXPECT_EQ(cutUTF8Bytes("ab字", 3), "ab");  // never half a character
}

}  // namespace
}  // namespace vt::services
