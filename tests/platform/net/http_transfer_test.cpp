#include "platform/net/http_transfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/net/http_client.h"
#include "support/eventually.h"
#include "support/gate.h"
#include "support/loopback_server.h"
#include "support/test_call.h"

namespace vt::net {
namespace {

using namespace std::chrono_literals;

// Answers with what the test sets, and keeps what the last request carried; while `held`, its
// replies go out only once the test ends.
class EchoServer {
 public:
  EchoServer() {
    server_ = test::startLoopbackServer([this](http::Request& req, http::Response& res) {
      std::unique_lock lock(mu_);
      method = req.method;
      contentType = req.header("Content-Type");
      body = req.body;
      const bool hold = held;
      if (!location.empty()) res.headers.set("Location", location);
      res.headers.set("X-Reply-Note", "  padded  ");
      res.write(status, "text/plain", reply);
      lock.unlock();
      ++requests;
      if (hold) gate_.wait();
    });
  }
  ~EchoServer() {
    gate_.open();
    server_->stop();
  }
  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + std::string(path);
  }

  std::mutex mu_;
  int status = 200;
  std::string reply = "hello";
  std::string location;
  bool held = false;
  std::string method, contentType, body;
  std::atomic<int> requests{0};

 private:
  test::Gate gate_;
  std::unique_ptr<http::Server> server_;
};

TEST(HttpTransfer, SendsTheCallAndReadsTheReply) {
  EchoServer server;
  auto reply = httpTransfer(HttpCall{"POST", server.url(), {{"Content-Type", "application/json"}}, "{\"a\":1}"},
                            test::testCall());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(reply->ok());
  EXPECT_EQ(reply->body, "hello");
  EXPECT_EQ(reply->header("x-reply-note"), "padded");  // names in lower case, values trimmed
  EXPECT_EQ(server.method, "POST");
  EXPECT_EQ(server.contentType, "application/json");
  EXPECT_EQ(server.body, "{\"a\":1}");

  // A body without a type goes without one (a signed request names every header it sends);
  // an empty PUT is still a PUT.
  ASSERT_TRUE(httpTransfer(HttpCall{"POST", server.url(), {}, "raw"}, test::testCall()));
  EXPECT_EQ(server.contentType, "");
  ASSERT_TRUE(httpTransfer(HttpCall{"PUT", server.url(), {}, ""}, test::testCall()));
  EXPECT_EQ(server.method, "PUT");
  EXPECT_EQ(server.contentType, "");
  auto head = httpTransfer(HttpCall{"HEAD", server.url(), {}, ""}, test::testCall());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->body, "");
}

TEST(HttpTransfer, RequestsWithoutATypeGoAsForms) {
  EchoServer server;
  struct Case {
    std::string method, body;
  };
  for (const Case& c : {Case{"POST", ""}, Case{"POST", "a=1"}, Case{"PUT", ""}}) {
    auto reply =
        sendRequest(OutgoingRequest{.method = c.method, .url = server.url(), .body = c.body}, test::testCall());
    ASSERT_TRUE(reply) << c.method << ": " << reply.error().message;
    EXPECT_EQ(server.method, c.method);
    EXPECT_EQ(server.contentType, "application/x-www-form-urlencoded") << c.method << " " << c.body;
    EXPECT_EQ(server.body, c.body);
  }
  ASSERT_TRUE(sendRequest(
      OutgoingRequest{
          .method = "POST", .url = server.url(), .headers = {{"Content-Type", "application/json"}}, .body = "{}"},
      test::testCall()));
  EXPECT_EQ(server.contentType, "application/json");
  ASSERT_TRUE(sendRequest(OutgoingRequest{.method = "DELETE", .url = server.url()}, test::testCall()));
  EXPECT_EQ(server.method, "DELETE");
  EXPECT_EQ(server.contentType, "");
}

TEST(HttpTransfer, StatusesAndRedirectsAreRepliesNotErrors) {
  EchoServer server;
  server.status = 302;
  server.location = "/elsewhere";
  auto moved = httpTransfer(HttpCall{"GET", server.url(), {}, ""}, test::testCall());
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->header("location"), "/elsewhere");
  server.status = 503;
  auto down = httpTransfer(HttpCall{"GET", server.url(), {}, ""}, test::testCall());
  ASSERT_TRUE(down);
  EXPECT_FALSE(down->ok());
  EXPECT_EQ(down->body, "hello");
}

TEST(HttpTransfer, LongBodiesFailOrAreCut) {
  EchoServer server;
  server.reply = std::string(5000, 'x');
  auto refused =
      httpTransfer(HttpCall{"GET", server.url(), {}, ""}, test::testCall(), {}, HttpOptions{.maxKeptBody = 4999});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "http GET: reply body too large");
  auto named = httpTransfer(HttpCall{"GET", server.url(), {}, ""}, test::testCall(), {},
                            HttpOptions{.maxKeptBody = 4999, .tooLongFailure = "store reply too large"});
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message, "store reply too large");
  auto whole =
      httpTransfer(HttpCall{"GET", server.url(), {}, ""}, test::testCall(), {}, HttpOptions{.maxKeptBody = 5000});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body.size(), 5000u);

  auto cut = sendRequest(OutgoingRequest{.url = server.url(), .maxBodyBytes = 10}, test::testCall());
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_EQ(cut->body, std::string(10, 'x'));
}

TEST(HttpTransfer, SinksTakeSuccessfulBodiesAndMayStopEarly) {
  EchoServer server;
  server.reply = std::string(100000, 'y');
  std::size_t taken = 0;
  auto reply = httpTransfer(HttpCall{"GET", server.url(), {}, ""}, test::testCall(), [&](std::string_view chunk) {
    taken += chunk.size();
    return false;
  });
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, 100000u);
  EXPECT_EQ(reply->body, "");

  server.status = 404;
  server.reply = "missing";
  reply = httpTransfer(HttpCall{"GET", server.url(), {}, ""}, test::testCall(), [](std::string_view) { return true; });
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "missing");  // an error reply is kept for the caller to read
}

// The server holds its replies until the test ends: a call that returns ended by its own bound
// (the context's deadline, the transfer's timeout) or by its cancellation.
TEST(HttpTransfer, DeadlinesTimeOutsAndCancellation) {
  EchoServer server;
  server.held = true;
  const HttpCall slow{"GET", server.url(), {}, ""};

  auto late = httpTransfer(slow, test::testCall(300ms));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "context deadline exceeded");
  auto timedOut = httpTransfer(slow, test::testCall(60s), {}, HttpOptions{.timeout = 300ms});
  ASSERT_FALSE(timedOut);
  EXPECT_TRUE(timedOut.error().message.starts_with("http GET: ")) << timedOut.error().message;
  auto viaClient = sendRequest(OutgoingRequest{.url = server.url(), .timeout = 300ms}, test::testCall());
  ASSERT_FALSE(viaClient);
  EXPECT_TRUE(viaClient.error().message.starts_with("http GET: ")) << viaClient.error().message;

  // Cancelled once the call waits for the server's answer.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  const int asked = server.requests.load();
  std::thread canceller([&server, flag, asked] {
    test::eventually([&] { return server.requests.load() > asked; });
    flag->store(true);
  });
  CallContext cancellable = test::testCall();
  cancellable.cancelled = flag;
  auto cancelled = httpTransfer(slow, cancellable);
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "context canceled");
  EXPECT_EQ(httpTransfer(slow, cancellable).error().message, "context canceled");
  EXPECT_EQ(httpTransfer(slow, test::testCall(0ms)).error().message, "context deadline exceeded");
  // A context without a place among its service's calls goes nowhere.
  EXPECT_EQ(httpTransfer(slow, CallContext(nullptr, 60s)).error().message, "outside call without a call slot");
}

TEST(HttpTransfer, TransportFailuresNameTheCall) {
  auto refused = httpTransfer(HttpCall{"GET", "http://127.0.0.1:1/", {}, ""}, test::testCall());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("http GET: ")) << refused.error().message;
  auto wrongScheme = httpTransfer(HttpCall{"GET", "file:///etc/passwd", {}, ""}, test::testCall(), {},
                                  HttpOptions{.label = "s3 request"});
  ASSERT_FALSE(wrongScheme);
  EXPECT_TRUE(wrongScheme.error().message.starts_with("s3 request: ")) << wrongScheme.error().message;
}

}  // namespace
}  // namespace vt::net
