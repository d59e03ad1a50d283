// What counts a served reply (Response::whenServed) runs once the reply is final and serves what
// was asked, whatever step decided the status: a handler, a layer after it, an exception, or an
// answer given at once on the I/O thread.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/http/router.h"
#include "platform/http/server.h"
#include "support/raw_http_client.h"

namespace vt::http {
namespace {

class ServedWork : public ::testing::Test {
 protected:
  void SetUp() override {
    // GET /page?status=S[&then=T][&throw=1]: counts itself when served, answers S; a later layer
    // turns the reply into T (as the outage layer turns a page into its 503).
    auto ok = [](Status st) { ASSERT_TRUE(st.has_value()) << st.error().message; };
    ok(router_.handle("GET /page", [this](Request& req, Response& res) {
      const std::string name = req.rawQuery;
      res.whenServed([this, name] { counted(name); });
      res.write(std::stoi(req.query().get("status")), "text/plain", "page");
      if (req.query().has("throw")) throw std::runtime_error("after the count was asked for");
    }));
    Handler pages = router_.handler();
    Handler laterLayer = [pages](Request& req, Response& res) {
      pages(req, res);
      if (req.query().has("then")) res.status = std::stoi(req.query().get("then"));
    };
    ServerOptions options;
    options.quickAnswer = [this](const Request& req, Response& res) {
      if (req.path != "/kept") return QuickAnswer::No;
      res.whenServed([this] { counted("kept"); });
      res.write(200, "text/plain", "kept");
      return QuickAnswer::Answered;
    };
    server_ = std::make_unique<Server>(laterLayer, options);
    ok(server_->listen("127.0.0.1:0"));
    server_->start();
  }
  void TearDown() override { server_->stop(); }

  void counted(const std::string& name) {
    std::lock_guard lock(mu_);
    ++counts_[name];
  }
  int countOf(const std::string& name) {
    std::lock_guard lock(mu_);
    return counts_[name];
  }
  // The status the client was answered; the work ran (or not) before the reply left.
  int fetch(const std::string& target) {
    test::RawClient client(server_->port());
    client.send("GET " + target + " HTTP/1.1\r\nHost: test\r\n\r\n");
    auto reply = client.read();
    EXPECT_TRUE(reply) << target;
    return reply ? reply->status : 0;
  }

  Router router_;
  std::unique_ptr<Server> server_;
  std::mutex mu_;
  std::map<std::string, int> counts_;
};

TEST_F(ServedWork, RunsOnceForAServedReplyAndNeverForARefusalOrAFailure) {
  struct Case {
    std::string query;
    int answered;
    int runs;
  } cases[] = {
      {"status=200", 200, 1},          {"status=302", 302, 1},          {"status=404", 404, 0},
      {"status=429", 429, 0},          {"status=500", 500, 0},          {"status=503", 503, 0},
      {"status=200&then=503", 503, 0}, {"status=503&then=200", 200, 1}, {"status=200&throw=1", 500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(fetch("/page?" + c.query), c.answered);
    EXPECT_EQ(countOf(c.query), c.runs);
  }
  EXPECT_EQ(fetch("/kept"), 200);
  EXPECT_EQ(fetch("/kept"), 200);
  EXPECT_EQ(countOf("kept"), 2) << "an answer given at once counts as a page built does";
}

}  // namespace
}  // namespace vt::http
