#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "core/site_request_support.h"
#include "core/web/signed_writer_mark.h"
#include "core/web/writer_mark.h"
#include "core/writer_mark_probe.h"
#include "platform/http/server.h"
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

http::Request requestWithMark(const std::string& mark, const std::string& address = "198.51.100.7") {
  http::Request req;
  req.method = "GET";
  req.path = "/";
  req.remoteAddr = address + ":50123";
  if (!mark.empty()) req.headers.set("Cookie", std::string(kWriterMarkCookie) + "=" + mark);
  return req;
}

std::string signedMark(std::string_view origin, uint64_t seq) {
  const WriterMarkSeal* seal = currentWriterMarkSeal();
  EXPECT_TRUE(seal);
  return seal ? seal->sign(origin, seq).value_or("") : "";
}

void recordAChange(ChangeLog& log) {
  ChangeSet settings;
  settings.add(ChangeGroup::Settings);
  log.recordRemote(settings);
}

// A mark counts only as a process of the site signed it: its own number when this process set
// it; for another process, once this process's feed passed it, the number it recorded it by, and
// for one the feed never listed, every change known (nothing to wait for). Anything else counts as
// no mark, the unsigned form of before too.
TEST(WriterMarkTest, AMarkCountsOnlyAsAProcessOfTheSiteSignedIt) {
  test::ScopedSiteConfig config(test::siteConfig());
  ChangeLog log;
  recordAChange(log);
  log.notePassed(kOther, 12);  // the feed read the other's rows up to its change 12
  const uint64_t recordedBy = log.current();
  recordAChange(log);
  const std::string origin = log.origin();
  const std::string other12 = signedMark(kOther, 12);
  std::string flippedMac = other12;
  flippedMac.back() = flippedMac.back() == '0' ? '1' : '0';
  const std::string otherKey =
      WriterMarkSeal::ofSecret("vantrel_another_sites_secret_0123456789abcdefghij").value().sign(kOther, 12).value();
  struct Case {
    std::string mark;
    std::optional<uint64_t> want;
  } cases[] = {
      {signedMark(origin, 12), 12},
      {signedMark(origin, 0), 0},
      {signedMark(kOther, 12), recordedBy},
      {signedMark(kOther, 9), recordedBy},
      {signedMark(kOther, 13), std::nullopt},
      {signedMark("ffffffffffffffff", 1), log.current()},
      {"", 0},
      {origin + "-12", 0},
      {std::string(kOther) + "-13", 0},
      {std::string(kOther) + "-99999999999", 0},
      {std::string(kOther) + "-13" + other12.substr(other12.rfind('-')), 0},
      {origin + other12.substr(other12.find('-')), 0},
      {flippedMac, 0},
      {other12 + "0", 0},
      {otherKey, 0},
      {"-12-" + std::string(32, '0'), 0},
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
  EXPECT_EQ(log.markTimedOut(kOther, 99999999999), timedOutAt);
  EXPECT_EQ(log.passedMark(kOther, 99999999999), timedOutAt) << "not waited for again";
  EXPECT_EQ(log.passedMark(kOther, 13), timedOutAt);

  recordAChange(log);  // the other's change 13, read by the feed
  log.notePassed(kOther, 13);
  EXPECT_EQ(log.passedMark(kOther, 13), log.current()) << "the feed's note holds";
  EXPECT_EQ(log.passedMark(kOther, 14), log.current()) << "up to the mark that timed out";

  // A wait for the feed's next note asks the feed to read at once, and ends with that note.
  const uint64_t seen = log.notesTaken();
  auto waiting = std::async(std::launch::async, [&] {
    log.awaitNoteAfter(seen, std::chrono::steady_clock::now() + std::chrono::hours(1), {});
    return log.notesTaken();
  });
  ASSERT_TRUE(test::eventually([&] { return log.waitForFeedWork(std::chrono::milliseconds(0), {}); }))
      << "the feed is asked to read at once";
  log.notePassed(kOther, 14);
  EXPECT_GT(waiting.get(), seen);
  EXPECT_FALSE(log.waitForFeedWork(std::chrono::milliseconds(0), {})) << "nothing waits any more";
}

// Held requests wait off the workers, so clients replaying their own marks on every connection
// they may open hold their own requests and take no wait from the writers beside them: each of
// twenty writers is held until the feed reads its change, and sees it.
TEST(WriterMarkTest, ClientsReplayingMarksTakeNoWaitFromOtherWriters) {
  test::ScopedSiteConfig config(test::siteConfig());
  auto log = std::make_shared<ChangeLog>();
  log->notePassed(kOther, 12);
  MarkHolds holds(log, {.wait = std::chrono::hours(1)});
  test::HeldMarkProbe probe(holds, *log);
  std::vector<test::HeldMarkProbe::Offered> offered;
  const int connections = http::ServerOptions{}.connectionsPerAddress;
  for (const char* replaying : {"198.51.100.1", "198.51.100.2"}) {
    for (int i = 0; i < connections; ++i)
      offered.push_back(probe.offer(requestWithMark(signedMark(kOther, 13), replaying)));
  }
  for (int writer = 0; writer < 20; ++writer) {
    offered.push_back(
        probe.offer(requestWithMark(signedMark(kOther, 14 + writer), "203.0.113." + std::to_string(writer + 1))));
  }
  for (std::size_t i = 0; i < offered.size(); ++i) EXPECT_TRUE(offered[i].held) << i;
  EXPECT_EQ(holds.held(), offered.size());

  recordAChange(*log);  // the other's changes up to 33, read by the feed
  log->notePassed(kOther, 33);
  for (auto& request : offered) EXPECT_EQ(request.seq.get(), log->current()) << "each sees its change";
  EXPECT_EQ(holds.held(), 0u);
  EXPECT_FALSE(probe.offer(requestWithMark(signedMark(kOther, 33))).held) << "passed: not held again";
}

// Past the bound in all a request is not held: it sees every change this process knows of at
// once. A mark not passed in time is let go at the bound of the wait and not held again; the
// holds' end lets go of every request still held.
TEST(WriterMarkTest, RequestsAreHeldWithinTheBoundAndTheWaitOnly) {
  test::ScopedSiteConfig config(test::siteConfig());
  auto log = std::make_shared<ChangeLog>();
  log->notePassed(kOther, 12);
  recordAChange(*log);
  const uint64_t before = log->current();
  {
    auto holds = std::make_unique<MarkHolds>(log, MarkHoldBounds{.total = 2, .wait = std::chrono::hours(1)});
    test::HeldMarkProbe probe(*holds, *log);
    test::HeldMarkProbe::Offered first = probe.offer(requestWithMark(signedMark(kOther, 13)));
    test::HeldMarkProbe::Offered atTheEnd = probe.offer(requestWithMark(signedMark(kOther, 14)));
    test::HeldMarkProbe::Offered over = probe.offer(requestWithMark(signedMark(kOther, 15)));
    EXPECT_TRUE(first.held && atTheEnd.held);
    EXPECT_FALSE(over.held) << "over the bound in all";
    EXPECT_EQ(over.seq.get(), before);
    log->notePassed(kOther, 13);
    EXPECT_EQ(first.seq.get(), before) << "the feed passed it";
    ASSERT_TRUE(test::eventually([&] { return holds->held() == 1; }));
    holds.reset();
    EXPECT_EQ(atTheEnd.seq.get(), before) << "let go at the holds' end";
  }

  MarkHolds holds(log, {.wait = std::chrono::milliseconds(1)});
  test::HeldMarkProbe probe(holds, *log);
  test::HeldMarkProbe::Offered never = probe.offer(requestWithMark(signedMark(kOther, 99999999999)));
  EXPECT_EQ(never.seq.get(), before) << "let go at the bound of the wait";
  EXPECT_EQ(log->passedMark(kOther, 99999999999), before);
  EXPECT_FALSE(probe.offer(requestWithMark(signedMark(kOther, 99999999999))).held) << "timed out: not held again";
}

TEST(WriterMarkTest, ARequestThatCommittedTellsItsClientAndTheNextRequestSeesIt) {
  test::ScopedSiteConfig config(test::siteConfig());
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
  const std::string mark = signedMark(db->changes().origin(), db->changes().current());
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
