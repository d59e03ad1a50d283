#include <gtest/gtest.h>

#include "core/web/writer_mark.h"

namespace vt::core {

using namespace db;

namespace {

// A database whose statements all succeed without a server: enough for the change log.
class StatementsOnly final : public Database {
 public:
  Status Close() override { return {}; }
  std::shared_ptr<mysql::Pool> pool() override { return nullptr; }

 protected:
  Result<mysql::ResultSet> runQuery(std::string_view, const SqlArgs&) override { return mysql::ResultSet{}; }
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

TEST(WriterMarkTest, OnlyAMarkThisProcessSetIsBelieved) {
  ChangeLog log;
  const std::string origin = log.origin();
  struct Case {
    std::string mark;
    uint64_t want;
  } cases[] = {
      {origin + "-12", 12}, {origin + "-0", 0}, {"", 0},           {"someone-else-12", 0},
      {origin + "-12x", 0}, {origin + "12", 0}, {origin + "-", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(writerMarkOf(requestWithMark(c.mark), log), c.want) << c.mark;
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
