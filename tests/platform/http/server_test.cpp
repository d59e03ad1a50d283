/*
 * Runs a real Server on a loopback port and talks to it through raw client sockets, so that
 * framing, connection reuse, limits, queueing and shutdown are tested as a client sees them. Each
 * fixture registers routes on a Router, hands its handler and a ServerOptions to the Server, then
 * listens, starts and, at the end, stops. The queue tests block handlers on a gate that the test
 * opens, and wait for the server's own counters between steps, so the order of events does not
 * depend on sleeps. The later tests start a server of their own for each set of options.
 */
#include "platform/http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/http/current_request.h"
#include "platform/http/media_type.h"
#include "platform/http/router.h"
#include "platform/http/static_files.h"
#include "support/eventually.h"
#include "support/raw_http_client.h"

namespace vt::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RawClient;
using test::RawResponse;

// Each line in extra must bring its own CRLF; the last CRLF added here is the blank line that ends
// the header.
std::string get(std::string_view path, std::string_view extra = "") {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: test\r\n" + std::string(extra) + "\r\n";
}

// Waits until `count` requests wait for a worker of the server.
bool requestsWaiting(const Server& server, std::size_t count) {
  // A send returns before the server has read the request, so a test that relies on the queue's
  // state has to wait for the counter.
  return test::eventually([&] { return server.requestsWaiting() >= count; });
}

// One server with a route for each behaviour under test, started afresh for every test. Tests may
// therefore change it, as the body limit test does.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from sharing a file.
    bigFile_ = fs::temp_directory_path() / ("vt_server_big_" + std::to_string(::getpid()) + ".bin");
    std::string content;
    // A repeating pattern shows a range taken from the wrong place: byte 100000 is 'e', since
    // 100000 % 26 is 4, and its neighbours differ.
    for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // server starts.
    std::ofstream(bigFile_, std::ios::binary) << content;
    bigContent_ = content;

    // An ASSERT inside the lambda leaves only the lambda: SetUp goes on after a failed step,
    // though the test is marked as failed.
    auto ok = [](Status st) { ASSERT_TRUE(st.has_value()) << st.error().message; };
    ok(router_.handle("GET /hello", [](Request&, Response& res) { res.write(200, "text/plain", "hello"); }));
    // Sets neither status nor type, leaving the server to send 200 and to find the type itself.
    ok(router_.handle("GET /sniffed", [](Request&, Response& res) { res.body = "<html><p>x</p>"; }));
    ok(router_.handle("GET /throw", [](Request&, Response&) -> void { throw std::runtime_error("boom"); }));
    // Reads the request through currentRequest() and not through its parameter, which shows that
    // it is set while a handler runs.
    ok(router_.handle("GET /current", [](Request&, Response& res) {
      const Request* cur = currentRequest();
      res.write(200, "text/plain", cur ? cur->path + "?" + cur->query().get("q") + " " + cur->remoteAddr : "none");
    }));
    ok(router_.handle("POST /echo", [](Request& req, Response& res) {
      res.write(200, "text/plain", req.form().get("a") + "|" + std::to_string(req.body.size()));
    }));
    ok(router_.handle("GET /header", [](Request& req, Response& res) {
      res.setHeader("X-Echo", req.query().get("v"));
      res.write(200, "text/plain", "ok");
    }));
    // The cap of 64 bytes belongs to this route alone; /echo falls under the server's general
    // limit.
    ok(router_.handle(
        "POST /small",
        [](Request& req, Response& res) { res.write(200, "text/plain", std::to_string(req.body.size())); },
        BodyRule{.limit = 64}));
    ok(router_.handle("GET /huge-header", [](Request&, Response& res) {
      res.setHeader("X-Echo", std::string(70'000, 'h'));
      res.write(200, "text/plain", "never sent");
    }));
    ok(router_.handle("GET /big", [this](Request& req, Response& res) { serveFile(req, res, bigFile_.string()); }));
    ok(router_.handle("GET /gone", [this](Request& req, Response& res) {
      serveFile(req, res, bigFile_.string());
      // The path is changed after serveFile has accepted the file, so the failure comes only when
      // the server turns to the body.
      res.bodyFile += ".missing";
    }));
    // The file is replaced right after it was checked: the reply is the file that was checked.
    ok(router_.handle("GET /replaced", [this](Request& req, Response& res) {
      const fs::path copy = fs::path(bigFile_.string() + ".copy");
      fs::copy_file(bigFile_, copy, fs::copy_options::overwrite_existing);
      serveFile(req, res, copy.string());
      std::ofstream(copy.string() + ".new") << "short";
      // The rename puts a five-byte file under the same name. A server that simply read the name
      // again at this point would send "short".
      fs::rename(copy.string() + ".new", copy);
    }));
    ServerOptions options;
    options.workerThreads = 4;
    // The rule is looked up by method and path alone, so the server can apply a route's cap before
    // any handler runs.
    options.bodyRuleFor = [this](std::string_view method, std::string_view path) {
      return router_.bodyRule(method, path);
    };
    // A closed connection has to give its place back: the test of refused requests alone opens
    // twenty connections one after another, far more than eight.
    options.connectionsPerAddress = 8;
    // All the clients come from loopback, and this makes the limit count them too.
    options.limitLoopback = true;
    server_ = std::make_unique<Server>(router_.handler(), options);
    // Port 0 lets the system pick a free port, which the tests read from port().
    ok(server_->listen("127.0.0.1:0"));
    server_->start();
  }
  void TearDown() override {
    // The server stops first, so that no handler is still reading the file when it is removed.
    server_->stop();
    fs::remove(bigFile_);
  }

  // A new client is still answered.
  void expectStillServing() {
    RawClient next(server_->port());
    next.send(get("/hello"));
    auto res = next.read();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }

  // Declared before the server, so it is destroyed after it: the server's handler and its body
  // rule callback both use the router.
  Router router_;
  std::unique_ptr<Server> server_;
  fs::path bigFile_;
  std::string bigContent_;
};

TEST_F(ServerTest, KeepsConnectionsAliveAcrossRequests) {
  RawClient client(server_->port());
  for (int i = 0; i < 3; ++i) {
    client.send(get("/hello"));
    auto res = client.read();
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "hello");
    EXPECT_EQ(res->headers["content-length"], "5");
    EXPECT_EQ(res->headers["content-type"], "text/plain");
    EXPECT_TRUE(res->headers.contains("date"));
  }
  // Two pipelined requests are answered in order.
  client.send(get("/hello") + get("/missing"));
  // Both requests arrived in one send, so whatever the server read beyond the first one must be
  // kept for the second.
  EXPECT_EQ(client.read()->status, 200);
  EXPECT_EQ(client.read()->status, 404);
}

TEST_F(ServerTest, HeadGetsHeadersOnly) {
  RawClient client(server_->port());
  client.send("HEAD /hello HTTP/1.1\r\nHost: test\r\n\r\n");
  // The argument tells the client that no body follows, although Content-Length gives the size a
  // GET would have.
  auto head = client.read(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->headers["content-length"], "5");
  // Had a body been sent, it would be read as the start of the next response.
  client.send(get("/current?q=1"));
  auto next = client.read();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  // The client's port differs from run to run, so only the start of the address is compared.
  EXPECT_TRUE(next->body.starts_with("/current?1 127.0.0.1:")) << next->body;
}

TEST_F(ServerTest, HandlerExceptionsBecome500) {
  RawClient client(server_->port());
  client.send(get("/throw"));
  auto res = client.read();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(res->body, "Internal Server Error\n");
  EXPECT_EQ(currentRequest(), nullptr);
  // The exception cost only its own request: the same connection is used again.
  client.send(get("/hello"));
  EXPECT_EQ(client.read()->status, 200);
}

TEST_F(ServerTest, SniffsAnUntypedBody) {
  RawClient client(server_->port());
  client.send(get("/sniffed"));
  auto res = client.read();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->headers["content-type"], "text/html; charset=utf-8");
}

TEST_F(ServerTest, StreamsFilesWholeAndInRanges) {
  RawClient client(server_->port());
  client.send(get("/big"));
  auto whole = client.read();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, bigContent_);
  // Both ends of a byte range are included, so 100000-100009 is ten bytes.
  client.send(get("/big", "Range: bytes=100000-100009\r\n"));
  auto part = client.read();
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->headers["content-range"], "bytes 100000-100009/300000");
  EXPECT_EQ(part->body, bigContent_.substr(100000, 10));
  client.send("HEAD /big HTTP/1.1\r\nHost: test\r\n\r\n");
  auto head = client.read(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->headers["content-length"], "300000");
  client.send(get("/gone"));
  // The missing file is noticed before the head goes out, so the client gets a clean 500 and the
  // connection can carry the next request.
  EXPECT_EQ(client.read()->status, 500);
  client.send(get("/replaced"));
  auto replaced = client.read();
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->status, 200);
  EXPECT_EQ(replaced->body, bigContent_);
  // This copy was made by the handler, and TearDown removes only the original.
  fs::remove(bigFile_.string() + ".copy");
}

TEST_F(ServerTest, ReadsFormBodiesAndHonoursExpectContinue) {
  RawClient client(server_->port());
  // The body "a=x+y&b" is exactly seven bytes. The plus decodes to a space, while the size in the
  // answer counts the raw bytes, hence "x y|7".
  client.send(
      "POST /echo HTTP/1.1\r\nHost: test\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 7\r\n\r\na=x+y&b");
  auto res = client.read();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "x y|7");

  // Only the header is sent. If the server waited for the body before answering, both sides would
  // wait for each other.
  client.send(
      "POST /echo HTTP/1.1\r\nHost: test\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Expect: 100-continue\r\nContent-Length: 3\r\n\r\n");
  auto interim = client.read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  client.send("a=1");
  auto final = client.read();
  ASSERT_TRUE(final);
  EXPECT_EQ(final->body, "1|3");
}

TEST_F(ServerTest, RefusesOversizedBodies) {
  // The limit is changed while the server runs and applies to connections opened afterwards, such
  // as the one below.
  server_->setBodyLimit(16);
  RawClient client(server_->port());
  client.send("POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'x'));
  auto res = client.read();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  // After an early refusal, body bytes may still be on their way and could be taken for a new
  // request, so the connection ends.
  EXPECT_TRUE(client.closes());
}

TEST_F(ServerTest, RejectsMalformedRequests) {
  // A broken percent escape, an HTTP/1.1 request without Host, and a line that is no request line.
  const std::string requests[] = {
      "GET /a%zz HTTP/1.1\r\nHost: test\r\n\r\n",
      "GET /hello HTTP/1.1\r\n\r\n",
      "NOT HTTP AT ALL\r\n\r\n",
  };
  for (const auto& raw : requests) {
    RawClient client(server_->port());
    client.send(raw);
    auto res = client.read();
    ASSERT_TRUE(res) << raw;
    EXPECT_EQ(res->status, 400) << raw;
    EXPECT_TRUE(client.closes()) << raw;
  }
}

TEST_F(ServerTest, ClosesWhenAsked) {
  RawClient client(server_->port());
  client.send(get("/hello", "Connection: close\r\n"));
  auto res = client.read();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->headers["connection"], "close");
  EXPECT_TRUE(client.closes());

  RawClient old(server_->port());
  // HTTP/1.0 needs no Host, and its connections close by default unless the client asks to keep
  // them.
  old.send("GET /hello HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(old.read());
  EXPECT_TRUE(old.closes());
}

TEST_F(ServerTest, KeepsHeaderValuesOnOneLine) {
  RawClient client(server_->port());
  // The query decodes to a value with a real CR and LF. Each becomes one space, so the text after
  // them stays part of X-Echo instead of starting a header line.
  client.send(get("/header?v=a%0D%0AInjected:+yes"));
  auto res = client.read();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->headers["x-echo"], "a  Injected: yes");
  EXPECT_FALSE(res->headers.contains("injected"));
}

// Requests built to crash, stall or fill the server: each gets its refusal, and the server goes on
// answering the next client.
TEST_F(ServerTest, RefusesHostileRequestsAndKeepsServing) {
  std::string manyHeaders;
  // Each line is at most 33 bytes, but 2,000 of them add up to 64,890, so it is the sum that goes
  // over the limit and not a single field.
  for (int i = 0; i < 2000; ++i) manyHeaders += "X-Filler-" + std::to_string(i) + ": abcdefghijklmnop\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  // The chunk size "50" is hexadecimal, so that chunk holds 80 bytes against a cap of 64, while
  // the announced body is over by a single byte. The gzip row has a second request behind the
  // first; the connection must close without answering it, as the server cannot tell where such a
  // body ends.
  const Case cases[] = {
      {"one header field of 65,534 bytes", get("/hello", "X-Big: " + std::string(65'534, 'a') + "\r\n"), 431},
      {"a whole header over the limit", get("/hello", manyHeaders), 431},
      {"a URL of 70 KB", get("/hello?x=" + std::string(70'000, 'u')), 414},
      {"a URL of 9 KB", get("/hello?x=" + std::string(9'000, 'u')), 414},
      {"an unknown transfer coding",
       "POST /echo HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: gzip\r\n\r\nGET /hello HTTP/1.1\r\n\r\n", 501},
      {"a coding stacked on chunked",
       "POST /echo HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
      {"two transfer-encoding fields",
       "POST /echo HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       400},
      {"a body over the route's cap, announced",
       "POST /small HTTP/1.1\r\nHost: test\r\nContent-Length: 65\r\n\r\n" + std::string(65, 'b'), 413},
      {"a body over the route's cap, chunked",
       "POST /small HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n50\r\n" + std::string(80, 'b') +
           "\r\n0\r\n\r\n",
       413},
      {"a body over the default cap",
       "POST /echo HTTP/1.1\r\nHost: test\r\nContent-Length: " + std::to_string(kDefaultBodyLimit + 1) + "\r\n\r\n",
       413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner scope closes this client before the next one connects, so the cases do not pile
      // up against the limit of eight connections.
      RawClient client(server_->port());
      try {
        client.send(c.request);
      } catch (const std::runtime_error&) {
        // The server may refuse before the whole request is sent.
      }
      auto res = client.read();
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, c.status);
      EXPECT_TRUE(client.closes());
    }
    expectStillServing();
  }
}

TEST_F(ServerTest, TakesBodiesWithinTheRouteCap) {
  RawClient client(server_->port());
  // Exactly the cap: 64 bytes are accepted, where 65 are refused in the test above.
  client.send("POST /small HTTP/1.1\r\nHost: test\r\nContent-Length: 64\r\n\r\n" + std::string(64, 'b'));
  auto res = client.read();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "64");
  // The cap is known before the client is asked for the body.
  client.send("POST /small HTTP/1.1\r\nHost: test\r\nExpect: 100-continue\r\nContent-Length: 1000\r\n\r\n");
  // The final 413 comes in place of the interim 100, so the client never has to send the 1,000
  // bytes.
  res = client.read();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
}

// A reply header Beast cannot hold ends that connection only.
TEST_F(ServerTest, SurvivesAReplyHeaderTooLargeToWrite) {
  {
    RawClient client(server_->port());
    client.send(get("/huge-header"));
    // No reply arrives at all: the connection ends without even an error page.
    EXPECT_FALSE(client.read());
  }
  expectStillServing();
}

TEST(ServerServe, BlocksUntilStopped) {
  uint16_t port;
  {
    // The probe gets a free port from the system and releases it at the end of the scope, so the
    // test knows the port before serve() blocks its thread.
    Server probe([](Request&, Response&) {});
    ASSERT_TRUE(probe.listen("127.0.0.1:0").has_value());
    port = probe.port();
  }
  Server server([](Request&, Response& res) { res.write(200, "text/plain", "served"); });
  // Starts as a failure, so the final check passes only if serve() returned and reported success.
  Status result = fail("not returned");
  std::thread serving([&] { result = server.serve("127.0.0.1:" + std::to_string(port)); });
  std::optional<RawResponse> res;
  // The serving thread may not be listening yet, and connecting then throws; the loop tries again
  // with a new client.
  EXPECT_TRUE(test::eventually([&] {
    try {
      RawClient client(port);
      client.send(get("/anything"));
      res = client.read();
    } catch (const std::runtime_error&) {  // not listening yet
    }
    return res.has_value();
  }));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "served");
  server.stop();
  // The join has to come before result is read, since the other thread writes it. Without the stop
  // above, it would wait forever.
  serving.join();
  EXPECT_TRUE(result.has_value());
}

TEST_F(ServerTest, ReportsAnAddressInUse) {
  const std::string address = "127.0.0.1:" + std::to_string(server_->port());
  Server second([](Request&, Response&) {});
  Status st = second.listen(address);
  ASSERT_FALSE(st.has_value());
  // The whole message is compared, so the wording, the address and the system's reason are all
  // fixed by this test.
  EXPECT_EQ(st.error().message, "listen tcp " + address + ": bind: address already in use");
  // An address without a port is refused as well.
  EXPECT_FALSE(second.listen("127.0.0.1").has_value());
}

// One page worker with room for one waiting request, and a lane of its own for files (a thread
// of its own, or the I/O threads): slow pages hold their worker until the test opens the gate.
class ServerLaneTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    file_ = fs::temp_directory_path() / ("vt_server_lane_" + std::to_string(::getpid()) + ".bin");
    for (int i = 0; i < (4 << 20); ++i) fileContent_ += static_cast<char>('a' + i % 23);
    std::ofstream(file_, std::ios::binary) << fileContent_;

    auto ok = [](Status st) { ASSERT_TRUE(st.has_value()) << st.error().message; };
    // Records its start before it blocks, so a test can wait until the page really holds the
    // worker. Waiting on the condition variable gives up mu_, which lets the test read ran_ and
    // open the gate meanwhile.
    ok(router_.handle("GET /slow", [this](Request& req, Response& res) {
      std::unique_lock lock(mu_);
      ran_.push_back(req.query().get("n"));
      // One condition variable serves two kinds of waiters, tests waiting for a start and handlers
      // waiting for the gate, so everyone has to be woken.
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      res.write(200, "text/plain", "slow " + req.query().get("n"));
    }));
    ok(router_.handle("GET /files/big", [this](Request& req, Response& res) { serveFile(req, res, file_.string()); }));
    ServerOptions options;
    options.workerThreads = 1;
    // With one worker, the first slow page runs, the second waits and a third is refused.
    options.queueLimit = 1;
    // Chosen by path alone, before a handler is involved: everything under /files/ keeps clear of
    // the page worker's queue.
    options.quickLane = [](std::string_view, std::string_view path) { return path.starts_with("/files/"); };
    // Each test runs with 1, a thread of its own for files, and with 0, where the I/O threads
    // serve them.
    options.quickLaneThreads = GetParam();
    server_ = std::make_unique<Server>(router_.handler(), options);
    ok(server_->listen("127.0.0.1:0"));
    server_->start();
  }
  void TearDown() override {
    // The gate opens first, or a handler still waiting at it would keep its worker from finishing
    // and the stop from completing, even when a test failed halfway.
    openGate();
    server_->stop();
    fs::remove(file_);
  }

  // Waits until the slow pages started so far number `count`.
  bool slowPagesStarted(std::size_t count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, test::kWaitLimit, [&] { return ran_.size() >= count; });
  }
  void openGate() {
    std::lock_guard lock(mu_);
    // The gate is not closed again, so slow pages asked for after this point answer at once.
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> ran() {
    std::lock_guard lock(mu_);
    return ran_;
  }

  Router router_;
  std::unique_ptr<Server> server_;
  fs::path file_;
  std::string fileContent_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<std::string> ran_;
};

TEST_P(ServerLaneTest, AFullQueueAnswers503WithRetryAfterAndKeepsTheConnection) {
  RawClient running(server_->port()), waiting(server_->port()), refused(server_->port());
  running.send(get("/slow?n=1"));
  // The order matters: if the second request were sent before the first holds the worker, the
  // first could still be in the queue, and the wrong request would be refused.
  ASSERT_TRUE(slowPagesStarted(1));
  waiting.send(get("/slow?n=2"));
  ASSERT_TRUE(requestsWaiting(*server_, 1));
  refused.send(get("/slow?n=3"));
  auto busy = refused.read();
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  // Tells the client to try again after one second.
  EXPECT_EQ(busy->headers["retry-after"], "1");

  openGate();
  auto first = running.read();
  auto second = waiting.read();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, "slow 1");
  EXPECT_EQ(second->body, "slow 2");
  // The refused client may ask again on the same connection once there is room.
  refused.send(get("/slow?n=4"));
  auto retried = refused.read();
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->body, "slow 4");
  // Request 3 is missing: it was refused without its handler being called.
  EXPECT_EQ(ran(), (std::vector<std::string>{"1", "2", "4"}));
}

TEST_P(ServerLaneTest, FilesAreServedWhileSlowPagesHoldEveryWorker) {
  RawClient running(server_->port()), waiting(server_->port());
  running.send(get("/slow?n=1"));
  ASSERT_TRUE(slowPagesStarted(1));
  waiting.send(get("/slow?n=2"));

  RawClient files(server_->port());
  for (int i = 0; i < 2; ++i) {
    files.send(get("/files/big"));
    auto file = files.read();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body.size(), fileContent_.size());
    // Compared with == inside EXPECT_TRUE, so a failure does not print two strings of four
    // megabytes each.
    EXPECT_TRUE(file->body == fileContent_);
  }
  // A range is served on the file lane just as a whole file is.
  files.send(get("/files/big", "Range: bytes=3000000-3000009\r\n"));
  auto part = files.read();
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, fileContent_.substr(3000000, 10));
  EXPECT_EQ(ran().size(), 1u);  // the pages still wait

  openGate();
  ASSERT_TRUE(running.read());
  ASSERT_TRUE(waiting.read());
}

TEST_P(ServerLaneTest, AQueuedRequestWhoseClientLeftIsNotServed) {
  RawClient running(server_->port());
  running.send(get("/slow?n=1"));
  ASSERT_TRUE(slowPagesStarted(1));
  {
    RawClient leaving(server_->port());
    leaving.send(get("/slow?n=gone"));
    // Without this wait the client could close before its request was queued, and the case would
    // not be tested.
    ASSERT_TRUE(requestsWaiting(*server_, 1));  // queued, then the client closes
  }
  openGate();
  ASSERT_TRUE(running.read());
  // The worker may take a moment to get past the abandoned request: until then it holds the
  // queue's one place.
  RawClient next(server_->port());
  std::optional<RawResponse> res;
  // Only a 503 is tried again. A dropped connection also ends the loop and then fails the check
  // below.
  test::eventually([&] {
    next.send(get("/slow?n=2"));
    res = next.read();
    return !res || res->status != 503;
  });
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "slow 2");
  // "gone" is absent: the worker skipped the request without calling the handler.
  EXPECT_EQ(ran(), (std::vector<std::string>{"1", "2"}));
}

INSTANTIATE_TEST_SUITE_P(FileLane, ServerLaneTest, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // gtest allows only letters, digits and underscores in these names;
                           // they replace the bare index in the test's name.
                           return info.param > 0 ? std::string("OwnThread") : std::string("IOThreads");
                         });

// A flood of slow pages on one worker with room for one waiting request: the pages hold the
// worker until the test opens the gate, the queue's wait is measured by a clock the test moves,
// /renew is sent ahead of the queue (as a renewal of a kept page is), and the busy reply names
// the request it refuses.
class ServerQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ok = [](Status st) { ASSERT_TRUE(st.has_value()) << st.error().message; };
    // Besides its start, the page records the arrival time the server stamped on the request,
    // which a test compares with its own clock readings.
    ok(router_.handle("GET /slow", [this](Request& req, Response& res) {
      std::unique_lock lock(mu_);
      ran_.push_back(req.query().get("n"));
      received_[req.query().get("n")] = req.receivedAt;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      res.write(200, "text/plain", "slow " + req.query().get("n"));
    }));
    ok(router_.handle("GET /renew", [this](Request&, Response& res) {
      std::lock_guard lock(mu_);
      ran_.push_back("renew");
      res.write(200, "text/plain", "renewed");
    }));
    // A large body whose handlers are asked on the header first: that question waits in the queue.
    ok(router_.handle(
        "POST /upload", [](Request&, Response& res) { res.write(200, "text/plain", "uploaded"); },
        BodyRule{.limit = 1 << 20, .askFirst = true}));
    ServerOptions options;
    options.workerThreads = 1;
    options.queueLimit = 1;
    // An upload of more than 1024 bytes counts as large and, with askFirst, is put to the handlers
    // before its body is read.
    options.largeBodyAbove = 1024;
    options.bodyRuleFor = [this](std::string_view method, std::string_view path) {
      return router_.bodyRule(method, path);
    };
    options.maxQueueWait = 10s;
    // The time stands still until a test moves it, so a request can pass the ten-second bound
    // without a real wait, and a slow machine cannot push it past the bound by accident.
    options.queueClock = [this] { return clockStart_ + std::chrono::milliseconds(clockOffset_.load()); };
    // Answers nothing itself here; it only sorts requests into those that go ahead and those that
    // queue as usual.
    options.quickAnswer = [](const Request& req, Response&) {
      return req.path == "/renew" ? QuickAnswer::Ahead : QuickAnswer::No;
    };
    // An empty Hold lets the request go on to a worker. Otherwise the returned function takes
    // ownership of the request, which stays parked until release() is called.
    options.holdBeforeRun = [this](const Request& req) -> Hold {
      if (req.query().get("held") != "1") return {};
      return [this](HeldRequest request) {
        std::lock_guard lock(mu_);
        held_.push_back(std::move(request));
      };
    };
    // The status 200 written here does not reach the client: the server turns the reply into a 503
    // and adds Retry-After, as expectBusy checks.
    options.busyReply = [](const Request& req, Response& res) { res.write(200, "text/x-busy", "busy " + req.target); };
    server_ = std::make_unique<Server>(router_.handler(), options);
    ok(server_->listen("127.0.0.1:0"));
    server_->start();
  }
  void TearDown() override {
    openGate();
    server_->stop();
  }

  bool slowPagesStarted(std::size_t count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, test::kWaitLimit, [&] { return ran_.size() >= count; });
  }
  void openGate() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> ran() {
    std::lock_guard lock(mu_);
    return ran_;
  }
  // The server's threads read the offset through queueClock, so it is atomic.
  void advanceClock(std::chrono::milliseconds by) { clockOffset_ += by.count(); }
  void releaseHeld() {
    std::vector<HeldRequest> held;
    {
      std::lock_guard lock(mu_);
      // The requests are taken out under the lock but released outside it, because the hold
      // function and the slow handler take the same mutex.
      held.swap(held_);
    }
    for (HeldRequest& request : held) request.release();
  }

  // Checks both halves of a busy reply: what the server decides, which is the status, Retry-After
  // and whether the connection closes, and what busyReply wrote, which is the type and the body.
  static void expectBusy(const std::optional<RawResponse>& res, const std::string& target, bool closed) {
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, 503) << target;
    EXPECT_EQ(res->headers.at("retry-after"), "1") << target;
    EXPECT_EQ(res->headers.at("content-type"), "text/x-busy") << target;
    EXPECT_EQ(res->body, "busy " + target);
    // True only when the header is present and says "close", so an open connection may simply
    // leave it out.
    EXPECT_EQ(res->headers.contains("connection") && res->headers.at("connection") == "close", closed) << target;
  }

  Router router_;
  std::unique_ptr<Server> server_;
  const std::chrono::steady_clock::time_point clockStart_ = std::chrono::steady_clock::now();
  std::atomic<int64_t> clockOffset_ = 0;
  std::mutex mu_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<std::string> ran_;
  std::vector<HeldRequest> held_;
  std::map<std::string, std::chrono::steady_clock::time_point> received_;  // by the slow page's n
};

// The late request is answered while the worker is still busy, not once it comes free.
TEST_F(ServerQueueTest, ARequestThatWaitedPastTheBoundIsAnswered503AtOnceWithoutRunningWhileOneSentAheadRuns) {
  RawClient running(server_->port()), late(server_->port()), ahead(server_->port());
  running.send(get("/slow?n=1"));
  ASSERT_TRUE(slowPagesStarted(1));
  late.send(get("/slow?n=late"));
  ahead.send(get("/renew"));
  // Both wait although the queue has one place: a request sent ahead does not use up the place for
  // ordinary ones.
  ASSERT_TRUE(requestsWaiting(*server_, 2));
  // The queue holds its one ordinary request: one more is refused at once, in the same form; a
  // large body that was not read ends its connection.
  RawClient over(server_->port()), overUpload(server_->port());
  over.send(get("/slow?n=over"));
  expectBusy(over.read(), "/slow?n=over", false);
  // Only the header is sent. The 4,000 bytes are over the 1,024 limit for asking first, and that
  // question needs a place in the queue, which is taken.
  overUpload.send("POST /upload HTTP/1.1\r\nHost: test\r\nContent-Length: 4000\r\n\r\n");
  expectBusy(overUpload.read(), "/upload", true);
  EXPECT_TRUE(overUpload.closes());

  // One millisecond past the bound of ten seconds. The gate is still closed, so the answer cannot
  // come from the worker.
  advanceClock(10s + 1ms);
  expectBusy(late.read(), "/slow?n=late", false);
  // Queued after that wait: in time.
  RawClient fresh(server_->port());
  // Real clock readings taken before the send and after the request is queued bracket its arrival;
  // both come before the gate opens.
  const auto beforeFresh = std::chrono::steady_clock::now();
  fresh.send(get("/slow?n=fresh"));
  // The late request has left the queue, so these two are the renewal and the fresh page.
  ASSERT_TRUE(requestsWaiting(*server_, 2));
  const auto freshWaiting = std::chrono::steady_clock::now();
  openGate();
  auto renewed = ahead.read();
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->body, "renewed");
  auto first = running.read();
  auto third = fresh.read();
  ASSERT_TRUE(first && third);
  EXPECT_EQ(first->body, "slow 1");
  EXPECT_EQ(third->body, "slow fresh");
  // The renewal waited past the bound as well, yet it ran, and it ran before the fresh page;
  // "late" and "over" never reached a handler.
  EXPECT_EQ(ran(), (std::vector<std::string>{"1", "renew", "fresh"}));
  {
    // What its bounds count from is its arrival, not the moment a worker took it.
    std::lock_guard lock(mu_);
    EXPECT_GE(received_["fresh"], beforeFresh);
    EXPECT_LE(received_["fresh"], freshWaiting) << "the request's arrival was taken when it ran";
  }
  // The refused request was read whole: its connection serves the next one.
  late.send(get("/slow?n=again"));
  auto again = late.read();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "slow again");
}

// A held request waits off the workers: the one worker serves another request meanwhile, and the
// held one runs once its holder releases it, on the same connection.
TEST_F(ServerQueueTest, AHeldRequestHoldsNoWorkerAndGoesOnOnceReleased) {
  // Opened at the start, so slow pages answer at once and only the hold can delay a request.
  openGate();
  RawClient held(server_->port()), other(server_->port());
  held.send(get("/slow?n=held&held=1"));
  ASSERT_TRUE(test::eventually([&] { return server_->requestsHeld() == 1; }));
  other.send(get("/slow?n=other"));
  auto served = other.read();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, "slow other");
  // Held requests have a count of their own and do not show up as waiting, so they take no place
  // in the queue.
  EXPECT_EQ(server_->requestsWaiting(), 0u);
  EXPECT_EQ(ran(), (std::vector<std::string>{"other"}));
  releaseHeld();
  auto released = held.read();
  ASSERT_TRUE(released);
  EXPECT_EQ(released->body, "slow held");
  EXPECT_EQ(server_->requestsHeld(), 0u);
  // The connection must be usable after a hold, just as after an ordinary request.
  held.send(get("/slow?n=next"));
  auto next = held.read();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "slow next");
}

// The stop answers what waits at once, held requests too, while the running request still runs,
// and ends those connections; the running request's answer still goes out. A held request released
// after the stop is not run.
TEST_F(ServerQueueTest, TheStopAnswersEachWaitingRequest503AndClosesItsConnection) {
  RawClient running(server_->port()), waiting(server_->port()), ahead(server_->port()), held(server_->port());
  running.send(get("/slow?n=1"));
  ASSERT_TRUE(slowPagesStarted(1));
  waiting.send(get("/slow?n=2"));
  ahead.send(get("/renew"));
  held.send(get("/slow?n=3&held=1"));
  ASSERT_TRUE(requestsWaiting(*server_, 2));
  ASSERT_TRUE(test::eventually([&] { return server_->requestsHeld() == 1; }));
  // The stop runs on its own thread because it lasts until the running page ends, and that page
  // ends only when this thread opens the gate.
  std::thread stopper([this] { server_->stop(); });
  // These replies are read while the gate is still closed, which proves that the stop does not
  // wait for the worker before answering them.
  expectBusy(waiting.read(), "/slow?n=2", true);
  expectBusy(ahead.read(), "/renew", true);
  expectBusy(held.read(), "/slow?n=3&held=1", true);
  EXPECT_TRUE(waiting.closes());
  EXPECT_TRUE(ahead.closes());
  EXPECT_TRUE(held.closes());
  // The request was already answered by the stop, so releasing it now must have no effect; the
  // list of pages that ran stays at "1".
  releaseHeld();
  EXPECT_EQ(ran(), (std::vector<std::string>{"1"}));
  // This has to come before the join, or each thread would wait for the other.
  openGate();
  stopper.join();
  auto first = running.read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "slow 1");
}

}  // namespace
}  // namespace vt::http

namespace vt::http {
namespace {

using namespace std::chrono_literals;
using test::RawClient;

// Starts a server on a free port with the given options, except that bodyRuleFor is always
// replaced by the router's own lookup. The router is captured by reference, so it must outlive the
// server; the tests declare it first for that reason.
std::unique_ptr<Server> startServer(const Router& router, ServerOptions options) {
  options.bodyRuleFor = [&router](std::string_view method, std::string_view path) {
    return router.bodyRule(method, path);
  };
  auto server = std::make_unique<Server>(router.handler(), std::move(options));
  // Throws because gtest's ASSERT cannot be used in a function that returns a value; the exception
  // fails the calling test.
  if (auto st = server->listen("127.0.0.1:0"); !st) throw std::runtime_error(st.error().message);
  server->start();
  return server;
}

// Announces a length but adds no body. The caller appends the bytes, sends some of them, or sends
// none to see whether the server answers from the header alone.
std::string post(std::string_view path, uint64_t length, std::string_view extra = "") {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: test\r\nContent-Length: " + std::to_string(length) + "\r\n" +
         std::string(extra) + "\r\n";
}

// A client that sends no whole header within the header timeout, or nothing more within the idle
// timeout after its answer, is dropped; each server has only the timeout under test short.
TEST(ServerTimeouts, SlowAndIdleClientsAreDropped) {
  Router router;
  ASSERT_TRUE(router.handle("GET /hello", [](Request&, Response& res) { res.write(200, "text/plain", "hello"); }));
  ServerOptions slowHeader;
  slowHeader.headerTimeout = 300ms;
  auto server = startServer(router, slowHeader);
  RawClient slow(server->port());
  // Stops in the middle of the Host line, so the header is never complete and only the header
  // timeout can end the wait.
  slow.send("GET /hello HTTP/1.1\r\nHost: te");
  EXPECT_TRUE(slow.closes());
  server->stop();

  ServerOptions idleAfterAnswer;
  idleAfterAnswer.idleTimeout = 300ms;
  // The assignment destroys the first server, which was stopped just above.
  server = startServer(router, idleAfterAnswer);
  RawClient idle(server->port());
  idle.send(get("/hello"));
  // The answer has to arrive first: the idle time under test is the one after a reply.
  ASSERT_TRUE(idle.read());
  EXPECT_TRUE(idle.closes());
  server->stop();
}

// A large body of a route that asks first is read only once the handlers admitted the request on
// its header alone: a refused caller gets its answer, and the connection ends unread.
TEST(ServerBodies, ALargeBodyIsReadOnlyOnceTheHandlersAdmitIt) {
  Router router;
  std::atomic<int> served{0};
  ASSERT_TRUE(router.handle(
      "POST /upload",
      [&](Request& req, Response& res) {
        // For a large body the handler is called twice. On the first call bodyPending is set and
        // there is only the header: setting bodyAdmitted asks for the body, while writing a reply
        // refuses it. On the second call the body is complete.
        if (req.bodyPending) {
          if (req.header("X-Key") == "yes") {
            req.bodyAdmitted = true;
            return;
          }
          return res.error(401, "who are you");
        }
        // Counts only the calls that have a body, so the question asked beforehand does not show
        // up in the total.
        ++served;
        res.write(200, "text/plain", std::to_string(req.body.size()));
      },
      BodyRule{.limit = 8 << 20, .askFirst = true}));
  ServerOptions options;
  options.largeBodyAbove = 1024;
  auto server = startServer(router, options);

  RawClient refused(server->port());
  // The client announces four million bytes and sends none, so an answer can arrive only if the
  // server does not wait for them.
  refused.send(post("/upload", 4'000'000));
  auto no = refused.read();
  ASSERT_TRUE(no);
  EXPECT_EQ(no->status, 401);
  EXPECT_EQ(no->body, "who are you\n");
  EXPECT_TRUE(refused.closes());

  RawClient admitted(server->port());
  admitted.send(post("/upload", 4'000'000, "X-Key: yes\r\n") + std::string(4'000'000, 'x'));
  auto yes = admitted.read();
  ASSERT_TRUE(yes);
  EXPECT_EQ(yes->status, 200);
  EXPECT_EQ(yes->body, "4000000");

  RawClient small(server->port());
  small.send(post("/upload", 10) + std::string(10, 's'));
  auto direct = small.read();
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->body, "10") << "a body below the large size is not asked about";
  // The admitted upload and the small one; the refused one did not get this far.
  EXPECT_EQ(served.load(), 2);
  server->stop();
}

// All large bodies held at once stay within one budget; one more is told to come back later.
TEST(ServerBodies, LargeBodiesShareOneBudget) {
  Router router;
  ASSERT_TRUE(router.handle(
      "POST /upload",
      [](Request& req, Response& res) { res.write(200, "text/plain", std::to_string(req.body.size())); },
      BodyRule{.limit = 8 << 20}));
  ServerOptions options;
  options.largeBodyAbove = 1024;
  // One body of 2,000,000 bytes fits, but a second would bring the total to 4,000,000.
  options.largeBodyBudget = 3'000'000;
  auto server = startServer(router, options);

  RawClient holder(server->port());
  holder.send(post("/upload", 2'000'000) + "partial");
  // The share is the announced length, not what has arrived: seven bytes of the body were sent,
  // yet all 2,000,000 are counted.
  ASSERT_TRUE(test::eventually([&] { return server->largeBodyBytesHeld() == 2'000'000; }))
      << "the server read the header and holds its share";
  RawClient over(server->port());
  // Refused on the header alone, so no body needs to be sent.
  over.send(post("/upload", 2'000'000));
  auto busy = over.read();
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->headers["retry-after"], "5");

  // The seven bytes of "partial" are already part of the body, so the rest is that much shorter.
  holder.send(std::string(2'000'000 - 7, 'x'));
  auto done = holder.read();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->body, "2000000");
  // Asks for the size that was refused before, which fits only if the first body's share was
  // returned in full.
  RawClient later(server->port());
  later.send(post("/upload", 2'000'000) + std::string(2'000'000, 'y'));
  auto taken = later.read();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 200) << "the budget comes back once a body was served";
  server->stop();
}

// A client over its share of connections is told to come back, and the connection ends; once one
// of its connections closes, it is served again.
TEST(ServerConnections, AClientOverItsShareIsAnswered503WithRetryAfter) {
  Router router;
  ASSERT_TRUE(router.handle("GET /hello", [](Request&, Response& res) { res.write(200, "text/plain", "hello"); }));
  ServerOptions options;
  options.connectionsPerAddress = 2;
  options.limitLoopback = true;
  auto server = startServer(router, options);
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<RawClient>(server->port()));
    held.back()->send(get("/hello"));
    // An answer proves that the connection was accepted and counted before the extra one is
    // opened. It stays open, and an idle connection still counts.
    ASSERT_TRUE(held.back()->read()) << i;
  }
  RawClient extra(server->port());
  // No request was sent: the refusal comes for the connection itself.
  auto refused = extra.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->headers["retry-after"], "1");
  EXPECT_TRUE(extra.closes());
  held.pop_back();
  // The server notices the close on its own time: ask until it has.
  std::optional<RawResponse> served;
  // A refused connection is closed, so each attempt needs a new client.
  test::eventually([&] {
    RawClient client(server->port());
    client.send(get("/hello"));
    served = client.read();
    return served && served->status == 200;
  });
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  server->stop();
}

// Behind a trusted proxy the clients share its address: each request counts, while it is served,
// against the client the proxy names, and carries that client and the trust it was named under.
// Every address of an IPv6 /64 is one client, and an IPv4 client is one however it is written.
TEST(ServerConnections, ClientsBehindATrustedProxyAreCountedOneByOne) {
  // Both held clients must fall under the same count as sameClient, while otherClient must not. In
  // the IPv6 row the first four groups, 2001:db8:1:2, are the shared /64, and "2001:db8:1:3::1"
  // lies in another one.
  struct Case {
    const char* name;
    std::vector<std::string> held;  // clients whose slow requests fill the share
    const char* sameClient;         // refused
    const char* otherClient;        // served
  } cases[] = {
      {"one address", {"192.0.2.1", "192.0.2.1"}, "192.0.2.1", "192.0.2.2"},
      {"one IPv6 network", {"2001:db8:1:2::1", "2001:db8:1:2:ffff::2"}, "2001:db8:1:2::3", "2001:db8:1:3::1"},
      {"IPv4 written as IPv6", {"::ffff:192.0.2.1", "192.0.2.1"}, "::ffff:192.0.2.1", "::ffff:192.0.2.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Router router;
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> waiting{0};
    ASSERT_TRUE(router.handle("GET /slow", [&](Request&, Response& res) {
      ++waiting;
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return open; });
      res.write(200, "text/plain", "slow");
    }));
    ASSERT_TRUE(router.handle("GET /hello", [](Request& req, Response& res) {
      // Echoes the address and the flag, so the test can see what the server attached to the
      // request.
      res.write(200, "text/plain", req.clientAddress + (req.viaTrustedProxy ? " via a trusted proxy" : ""));
    }));
    ServerOptions options;
    // Enough workers for the two blocked pages and the quick ones beside them, so a refusal can
    // only come from the client's share.
    options.workerThreads = 6;
    options.connectionsPerAddress = 2;
    options.limitLoopback = true;
    options.trustedProxy = [](std::string_view peer) { return peer == "127.0.0.1"; };
    // The name is taken from the header as it stands; grouping different spellings into one client
    // is left to the server.
    options.clientBehind = [](std::string_view, const Headers& headers) { return headers.get("X-Forwarded-For"); };
    auto server = startServer(router, options);
    auto from = [](const std::string& client) { return "X-Forwarded-For: " + client + "\r\n"; };

    std::vector<std::unique_ptr<RawClient>> held;
    for (const std::string& client : c.held) {
      held.push_back(std::make_unique<RawClient>(server->port()));
      held.back()->send(get("/slow", from(client)));
    }
    // Both slow requests must be running first, or the third might arrive while the share still
    // has room.
    ASSERT_TRUE(test::eventually([&] { return waiting.load() >= 2; }));
    RawClient third(server->port());
    third.send(get("/hello", from(c.sameClient)));
    auto refused = third.read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->headers["retry-after"], "1");
    RawClient other(server->port());
    other.send(get("/hello", from(c.otherClient)));
    auto served = other.read();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200) << "another client behind the same proxy";
    EXPECT_EQ(served->body, std::string(c.otherClient) + " via a trusted proxy");
    {
      std::lock_guard lock(mu);
      // Changed under the mutex the handlers wait with, so a handler cannot check the flag, miss
      // the notification and then sleep on.
      open = true;
    }
    cv.notify_all();
    for (auto& client : held) {
      auto res = client->read();
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
    }
    // The slots went with the requests, though the proxy keeps its connections open.
    held.front()->send(get("/hello", from(c.sameClient)));
    // Connections from the proxy are still open at this point, so a count kept per connection
    // would refuse this request.
    auto again = held.front()->read();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    server->stop();
  }
}

// A peer that is no trusted proxy is its own client: what it writes in forwarding headers is
// carried along unbelieved, and its connections count against its own address.
TEST(ServerConnections, APeerThatIsNoTrustedProxyIsItsOwnClient) {
  Router router;
  ASSERT_TRUE(router.handle("GET /hello", [](Request& req, Response& res) {
    res.write(200, "text/plain", req.clientAddress + (req.viaTrustedProxy ? " via a trusted proxy" : ""));
  }));
  ServerOptions options;
  options.connectionsPerAddress = 2;
  options.limitLoopback = true;
  options.trustedProxy = [](std::string_view peer) { return peer == "127.0.0.1"; };
  options.clientBehind = [](std::string_view, const Headers& headers) { return headers.get("X-Forwarded-For"); };
  auto server = startServer(router, options);
  std::vector<std::unique_ptr<RawClient>> idle;
  // These clients connect and send nothing, so it is their connections that are counted and not
  // any request.
  for (int i = 0; i < 2; ++i) idle.push_back(std::make_unique<RawClient>(server->port(), "127.0.0.2"));
  RawClient third(server->port(), "127.0.0.2");
  third.send(get("/hello", "X-Forwarded-For: 192.0.2.9\r\n"));
  auto refused = third.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503) << "idle connections hold their share";
  EXPECT_EQ(refused->headers["retry-after"], "1");
  // Closes both connections; the server notices in its own time, which is why the next step
  // repeats until it is served.
  idle.clear();
  std::optional<RawResponse> served;
  test::eventually([&] {
    RawClient client(server->port(), "127.0.0.2");
    client.send(get("/hello", "X-Forwarded-For: 192.0.2.9\r\n"));
    served = client.read();
    return served && served->status == 200;
  });
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  // The peer's own address, with neither the forwarded name nor the mark of a proxy.
  EXPECT_EQ(served->body, "127.0.0.2");
  server->stop();
}

}  // namespace
}  // namespace vt::http
