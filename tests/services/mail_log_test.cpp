/*
 * Checks the mail log: one JSON object per line, in one file per local day under the working
 * directory. mailLogLine builds the text of a record, appendMailLog adds it to the file of the day
 * it is given, and writeMailLog takes only the entry. The tests go from the bare line to files and
 * their modes, then to several threads writing at once, and end with sends that are skipped and
 * leave no record. Those that touch files work in a scoped directory, which has to exist before
 * the log is written.
 */
#include "services/mail/mail_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json.hpp>
#include <thread>

#include "mail_test_support.h"
#include "services/mail/send_mail.h"
#include "support/test_call.h"

namespace vt::services {

using namespace vt::core;

namespace {

// Throws on malformed text, which the concurrency test uses to detect torn lines; the newline that
// ends a record is accepted as whitespace.
boost::json::object parse(const std::string& line) { return boost::json::parse(line).as_object(); }

// A successful ticket mail that tests copy and alter in the one field they are about.
MailLogEntry entry() {
  return MailLogEntry{.toEmail = "admin@example.test",
                      .subject = "Subject <x>",
                      .body = "<p>body</p>",
                      .success = true,
                      .error = "",
                      .mailType = "ticket",
                      .relatedID = 12};
}

TEST(MailLogTest, LineHoldsTheKeysInOrder) {
  // The zone shows in "time" only: 00:00:05 UTC is written as 08:00:05 in Shanghai, while "ts"
  // stays the plain epoch value.
  test::ScopedTimeZone tz("Asia/Shanghai");
  std::string line = mailLogLine(entry(), 1709942405);
  ASSERT_TRUE(line.ends_with("}\n"));
  // The single newline is the record's terminator. One inside the record would split it for
  // readers that go line by line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  std::vector<std::string> keys;
  // The parsed object iterates in the order in which the keys stood in the text, so this compares
  // the written order too.
  for (const auto& member : parse(line)) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "ts", "to_email", "subject", "body", "status", "error_msg",
                                            "mail_type", "related_id"}));
  auto o = parse(line);
  EXPECT_EQ(o["time"].as_string(), "2024-03-09 08:00:05");
  EXPECT_EQ(o["ts"].as_int64(), 1709942405);
  EXPECT_EQ(o["to_email"].as_string(), "admin@example.test");
  EXPECT_EQ(o["subject"].as_string(), "Subject <x>");
  EXPECT_EQ(o["status"].as_int64(), 1);
  EXPECT_EQ(o["error_msg"].as_string(), "");
  EXPECT_EQ(o["mail_type"].as_string(), "ticket");
  EXPECT_EQ(o["related_id"].as_int64(), 12);
}

TEST(MailLogTest, BodyAndErrorAreCutAtTheirLimits) {
  struct Case {
    std::string text;
    std::string logged;  // before the "..." of a cut body
  };
  std::string ascii(12000, 'a');
  // "工" takes bytes 5000 to 5002, so a cut at 5000 bytes keeps just its first. That stray byte
  // must come out as U+FFFD (EF BF BD), since the line has to remain valid UTF-8.
  std::string split = std::string(4999, 'a') + "工单";  // the cut falls inside "工"
  // A body of exactly 5000 bytes is untouched; only a longer one is cut and gets the dots.
  const Case bodies[] = {
      {"short", "short"},
      {std::string(5000, 'b'), std::string(5000, 'b')},
      {ascii, std::string(5000, 'a') + "..."},
      {split, std::string(4999, 'a') + "\xEF\xBF\xBD..."},
  };
  for (const Case& c : bodies) {
    MailLogEntry e = entry();
    e.body = c.text;
    EXPECT_EQ(parse(mailLogLine(e, 0))["body"].as_string(), c.logged) << c.text.size();
  }

  MailLogEntry failed = entry();
  failed.success = false;
  // The limit for errors is 500 bytes: 499 letters leave room for one byte of "错", which is
  // replaced. Unlike a body, a cut error gets no dots.
  failed.error = std::string(499, 'e') + "错误";
  auto o = parse(mailLogLine(failed, 0));
  EXPECT_EQ(o["status"].as_int64(), 0);
  EXPECT_EQ(o["error_msg"].as_string(), std::string(499, 'e') + "\xEF\xBF\xBD");
}

TEST(MailLogTest, OneFilePerLocalDayAppendedWithMode0644) {
  test::ScopedTimeZone tz("Europe/Berlin");
  test::ScopedWorkdir dir;
  std::string logDir = mailLogDir();
  EXPECT_EQ(logDir, (dir.root() / "cache" / "mail_log").string());

  // One second past 23:59:59 in Berlin is still 9 March in UTC, so naming files by the UTC date
  // would put all three records into one file.
  std::time_t beforeMidnight = test::localTime(2025, 3, 9, 23, 59, 59);
  ASSERT_TRUE(appendMailLog(logDir, entry(), beforeMidnight - 3600));
  ASSERT_TRUE(appendMailLog(logDir, entry(), beforeMidnight));
  ASSERT_TRUE(appendMailLog(logDir, entry(), beforeMidnight + 1));

  std::string day1 = test::readText(logDir + "/2025-03-09.log");
  std::string day2 = test::readText(logDir + "/2025-03-10.log");
  EXPECT_EQ(std::count(day1.begin(), day1.end(), '\n'), 2);
  EXPECT_EQ(std::count(day2.begin(), day2.end(), '\n'), 1);
  EXPECT_TRUE(day2.starts_with("{\"time\":\"2025-03-10 00:00:00\""));

  // The log directory was created by the append itself, so its mode is checked as well. The mask
  // drops the file type bits.
  struct stat st {};
  ASSERT_EQ(::stat((logDir + "/2025-03-10.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(logDir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// Mails are sent on several workers at once, each writing its own records.
TEST(MailLogTest, ConcurrentRecordsStayWholeLines) {
  test::ScopedWorkdir dir;
  constexpr int kWriters = 4, kRecordsEach = 10;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w] {
      MailLogEntry big = entry();
      // Each writer fills its bodies with its own letter, below the 5000 byte limit, so the
      // records are long and none is cut.
      big.body = std::string(4000, static_cast<char>('a' + w));
      for (int i = 0; i < kRecordsEach; ++i) {
        big.relatedID = w * kRecordsEach + i;
        writeMailLog(big);
      }
    });
  }
  for (std::thread& t : writers) t.join();
  std::vector<std::string> lines;
  // Reads every file in the directory, because writeMailLog chooses the day itself and a run
  // across midnight leaves two files.
  for (const auto& f : std::filesystem::directory_iterator(dir.root() / "cache" / "mail_log")) {
    std::istringstream in(test::readText(f.path()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  // Four writers with ten records each make 40 lines; a lost record or a stray break changes the
  // count.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kRecordsEach));
  for (const std::string& line : lines) EXPECT_NO_THROW(parse(line)) << line.substr(0, 80);
}

// Nothing is sent and nothing recorded, so the log is empty at once.
TEST(MailLogTest, DisabledOrUnconfiguredMailSucceedsWithoutARecord) {
  Config enabled;
  enabled.mail.enable = true;
  enabled.mail.smtpHost = "127.0.0.1";
  enabled.mail.fromEmail = "noreply@example.test";
  // Each variant lacks one of the three settings needed, so each check is tested alone. A skipped
  // send still reports success.
  Config off = enabled;
  off.mail.enable = false;
  Config noHost = enabled;
  noHost.mail.smtpHost = "";
  Config noFrom = enabled;
  noFrom.mail.fromEmail = "";
  for (const Config* c : {&off, &noHost, &noFrom}) {
    test::MailWorkdir dir(*c);
    EXPECT_TRUE(SendMailHTML(test::testCall(), *c, "admin@example.test", "s", "<p>b</p>", "ticket", 1));
    EXPECT_TRUE(dir.mailLogLines().empty());
  }
}

}  // namespace
}  // namespace vt::services
