#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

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

http::Request requestWithMark(const std::string& mark) {
  http::Request req;
  req.method = "GET";
  req.path = "/";
  if (!mark.empty()) req.headers.set("Cookie", std::string(kWriterMarkCookie) + "=" + mark);
  return req;
}

// A mark this process set names its own number; another process's names, once this process's
// feed has passed it, the number this process recorded it by; a malformed one nothing.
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
      {"unknown-1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(writerMarkOf(requestWithMark(c.mark), log), c.want) << c.mark;
}

// A request with another process's mark the feed has not passed waits for it, at most the
// bound; a process this one has heard of then counts as passed, so its next requests do not
// wait again, while a name it never heard of is not remembered on a client's word.
TEST(WriterMarkTest, AMarkTheFeedDoesNotPassInTimeStopsWaitingAtTheBound) {
  ChangeLog log;
  log.notePassed("otherprocess", 12);
  for (const char* origin : {"otherprocess", "unknown"}) {
    SCOPED_TRACE(origin);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(log.awaitMark(origin, 13, std::chrono::milliseconds(100)), log.current());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  }
  EXPECT_EQ(log.passedMark("otherprocess", 13), log.current());
  EXPECT_EQ(log.passedMark("unknown", 13), std::nullopt);

  // Passed while it waits: it goes on then, with the number this process had when the feed
  // passed it, not at the bound (which would give the later number the feed records next).
  const uint64_t whenPassed = log.current();
  std::thread feed([&] {
    // As the feed does: it learns of the waiting request, passes the mark, reads on.
    EXPECT_TRUE(test::eventually([&] { return log.waitForFeedWork(std::chrono::milliseconds(100), {}); }));
    log.notePassed("otherprocess", 20);
    ChangeSet settings;
    settings.add(ChangeGroup::Settings);
    log.recordRemote(settings);
  });
  EXPECT_EQ(log.awaitMark("otherprocess", 20, std::chrono::minutes(2)), whenPassed);
  feed.join();
  EXPECT_EQ(log.current(), whenPassed + 1);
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
