#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "core/web/writer_mark.h"
#include "support/eventually.h"

namespace vt::core {

using namespace db;

namespace {

// A database whose statements all succeed without a server: enough for the change log.
class StatementsOnly final : public Database {
 public:
  Status Close() override { return {}; }
  std::shared_ptr<mysql::Pool> pool() override { return nullptr; }

 protected:
  Result<std::vector<std::string>> runQuery(std::string_view, const SqlArgs&, const mysql::RowSink&) override {
    return std::vector<std::string>{};
  }
  Result<mysql::ExecResult> runExec(std::string_view, const SqlArgs&) override {
    return mysql::ExecResult{.affectedRows = 1};
  }
};

constexpr const char* kOther = "0a1b2c3d4e5f6071";  // another process of the site

void recordAChange(ChangeLog& log) {
  ChangeSet settings;
  settings.add(ChangeGroup::Settings);
  log.recordRemote(settings);
}

http::Request requestWithMark(const std::string& mark) {
  http::Request req;
  req.method = "GET";
  req.path = "/";
  if (!mark.empty()) req.headers.set("Cookie", std::string(kWriterMarkCookie) + "=" + mark);
  return req;
}

// A mark this process set names its own number; another process's names, once this process's
// feed has passed it, the number this process recorded it by, and one of a process the feed never
// listed every change known (there is nothing to wait for); a malformed one nothing.
TEST(WriterMarkTest, AMarkNamesAChangeOfThisProcessOrOfAnotherOnceTheFeedPassedIt) {
  ChangeLog log;
  ChangeSet settings;
  settings.add(ChangeGroup::Settings);
  log.recordRemote(settings);
  log.recordRemote(settings);
  log.notePassed("otherprocess", 12);  // the feed read the other's rows up to its change 12
  const uint64_t recordedBy = log.current();
  const std::string origin = log.origin();
  struct Case {
    std::string mark;
    std::optional<uint64_t> want;
  } cases[] = {
      {origin + "-12", 12},
      {origin + "-0", 0},
      {"", 0},
      {origin + "-12x", 0},
      {origin + "12", 0},
      {origin + "-", 0},
      {"-12", 0},
      {"otherprocess-12", recordedBy},
      {"otherprocess-9", recordedBy},
      {"otherprocess-13", std::nullopt},
      {"unknown-1", log.current()},
  };
  for (const Case& c : cases) EXPECT_EQ(writerMarkOf(requestWithMark(c.mark), log), c.want) << c.mark;
}

// A mark the feed does not pass in time counts as passed at the number current then, for the
// later requests with it, but apart from what the feed noted: a client's number never raises
// those, so the feed's later notes hold for the other marks of that process.
TEST(WriterMarkTest, AMarkNotPassedInTimeLeavesTheFeedsNotesAlone) {
  ChangeLog log;
  recordAChange(log);
  log.notePassed(kOther, 12);
  const uint64_t timedOutAt = log.current();
  EXPECT_EQ(log.awaitMark(kOther, 99999999999, std::chrono::milliseconds(1)), timedOutAt);
  EXPECT_EQ(log.passedMark(kOther, 99999999999), timedOutAt) << "not waited for again";
  EXPECT_EQ(log.passedMark(kOther, 13), timedOutAt);

  recordAChange(log);  // the other's change 13, read by the feed
  log.notePassed(kOther, 13);
  EXPECT_EQ(log.passedMark(kOther, 13), log.current()) << "the feed's note holds";
  EXPECT_EQ(log.passedMark(kOther, 14), log.current()) << "up to the mark that timed out";

  // Passed while it waits: it goes on then, not at the bound.
  auto waiting =
      std::async(std::launch::async, [&] { return log.awaitMark(kOther, 99999999999 + 1, std::chrono::hours(1)); });
  ASSERT_TRUE(test::eventually([&] { return log.waitForFeedWork(std::chrono::milliseconds(0), {}); }))
      << "the feed is asked to read at once";
  recordAChange(log);
  log.notePassed(kOther, 99999999999 + 1);
  EXPECT_EQ(waiting.get(), log.current());
}

TEST(WriterMarkTest, ARequestThatCommittedTellsItsClientAndTheNextRequestSeesIt) {
  auto db = std::make_shared<StatementsOnly>();
  uint64_t seenByHandler = 0;
  bool write = true;
  http::Handler site = writerMarkMiddleware(
      [&](http::Request&, http::Response& res) {
        if (write) {
          EXPECT_TRUE(db->UpdatePrepared("UPDATE vt_config SET config_value = '1'"));
        }
        seenByHandler = db->changes().mustSee();
        res.write(200, "text/plain", "ok");
      },
      db);

  http::Request req = requestWithMark("");
  http::Response wrote;
  site(req, wrote);
  const std::vector<std::string> cookies = wrote.headers.values("Set-Cookie");
  ASSERT_EQ(cookies.size(), 1u);
  const std::string mark = db->changes().origin() + "-" + std::to_string(db->changes().current());
  EXPECT_EQ(cookies[0], std::string(kWriterMarkCookie) + "=" + mark + "; Path=/; Max-Age=30; HttpOnly; SameSite=Lax");
  EXPECT_EQ(seenByHandler, db->changes().current()) << "its own later reads must see its write";

  write = false;
  http::Request next = requestWithMark(mark);
  http::Response read;
  site(next, read);
  EXPECT_TRUE(read.headers.values("Set-Cookie").empty()) << "a request that wrote nothing sets no mark";
  EXPECT_EQ(seenByHandler, db->changes().current()) << "the writer's next request";

  http::Request stranger = requestWithMark("");
  http::Response other;
  site(stranger, other);
  EXPECT_EQ(seenByHandler, 0u) << "another client may be served the previous values while they renew";
}

}  // namespace
}  // namespace vt::core
