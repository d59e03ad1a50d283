// Static files answered from kept replies: the same bytes and headers the site gives, per coding;
// a file changed on disk shows once the kept reply is old; partial and conditional requests, and
// replies that are not a whole file, go the usual way.
#include "app/page_cache/static_replies.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/http/compression.h"
#include "platform/http/static_files.h"
#include "support/manual_clock.h"

namespace vt::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StaticRepliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("vt_static_replies_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_);
    write("site.css", std::string(4000, 'a') + "body{color:red}");
    // What the site chain adds around a file: compression and a header of its own, which tells
    // whether a reply was built or kept.
    files_ = http::compressReplies(http::fileServer("/static/", base_.string()));
  }
  void TearDown() override { fs::remove_all(base_); }

  void write(const std::string& name, const std::string& content, int64_t modTime = 1700000000) {
    const fs::path p = base_ / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    timespec times[2] = {{modTime, 0}, {modTime, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
  }

  struct Sent {
    http::Response res;
    bool built = false;
  };
  Sent get(StaticReplies& replies, const std::string& target,
           const std::vector<std::pair<std::string, std::string>>& headers = {}, bool viaTrustedProxy = false) {
    http::Request req;
    req.viaTrustedProxy = viaTrustedProxy;
    req.method = "GET";
    req.target = target;
    req.rawPath = req.path = target.substr(0, target.find('?'));
    req.rawQuery = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
    for (const auto& [name, value] : headers) req.headers.add(name, value);
    Sent sent;
    replies.serve(
        [&](http::Request& r, http::Response& res) {
          sent.built = true;
          res.setHeader("X-Built", std::to_string(++builds_));
          files_(r, res);
        },
        req, sent.res);
    return sent;
  }
  // The body as the client receives it.
  static std::string body(const http::Response& res) {
    if (!res.bodyFile.empty()) {
      std::ifstream in(res.bodyFile, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }
    return std::string(res.bodyInMemory());
  }

  fs::path base_;
  http::Handler files_;
  int builds_ = 0;
};

TEST_F(StaticRepliesTest, AKeptReplyIsTheBuiltOneUntilItIsOld) {
  test::ManualClock clock;
  StaticReplies replies({.maxAge = 200ms, .clock = clock.source()});
  const std::vector<std::pair<std::string, std::string>> gzip = {{"Accept-Encoding", "gzip"}};
  for (const auto& headers : {std::vector<std::pair<std::string, std::string>>{}, gzip}) {
    SCOPED_TRACE(headers.empty() ? "identity" : "gzip");
    Sent first = get(replies, "/static/site.css", headers);
    ASSERT_EQ(first.res.status, 200);
    ASSERT_TRUE(first.built);
    Sent again = get(replies, "/static/site.css", headers);
    EXPECT_FALSE(again.built);
    EXPECT_EQ(again.res.status, 200);
    EXPECT_EQ(again.res.headers.all(), first.res.headers.all());
    EXPECT_EQ(body(again.res), body(first.res));
  }
  EXPECT_EQ(get(replies, "/static/site.css", gzip).res.headers.get("Content-Encoding"), "gzip");
  EXPECT_EQ(get(replies, "/static/site.css").res.headers.get("Content-Encoding"), "");

  // A file changed on disk (the same size, or another) shows in each coding once the kept reply
  // is old; so does a file removed.
  struct Change {
    const char* what;
    std::string content;
    int64_t modTime;
  } changes[] = {{"same size", std::string(4000, 'b') + "body{color:red}", 1700000100},
                 {"other size", "body{color:blue}" + std::string(3000, 'c'), 1700000200}};
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    write("site.css", change.content, change.modTime);
    clock.advance(199ms);
    EXPECT_FALSE(get(replies, "/static/site.css").built) << "not old yet";
    clock.advance(1ms);
    Sent plain = get(replies, "/static/site.css");
    EXPECT_TRUE(plain.built);
    EXPECT_EQ(body(plain.res), change.content);
    EXPECT_EQ(body(get(replies, "/static/site.css").res), change.content);
    const std::string packed =
        http::compressText(change.content, http::Coding::Gzip, http::Effort::Thorough).value_or("?");
    EXPECT_EQ(body(get(replies, "/static/site.css", gzip).res), packed);
    EXPECT_EQ(body(get(replies, "/static/site.css", gzip).res), packed);
  }
  fs::remove(base_ / "site.css");
  clock.advance(200ms);
  EXPECT_EQ(get(replies, "/static/site.css").res.status, 404);
}

TEST_F(StaticRepliesTest, PartialConditionalAndOtherRequestsGoTheUsualWay) {
  StaticReplies replies;
  ASSERT_EQ(get(replies, "/static/site.css").res.status, 200);
  ASSERT_FALSE(get(replies, "/static/site.css").built);
  struct Case {
    const char* field;
    const char* value;
    int status;
  } cases[] = {
      {"Range", "bytes=0-9", 206},
      {"If-Modified-Since", "Tue, 14 Nov 2023 22:13:20 GMT", 304},
      {"If-None-Match", "*", 304},
      {"If-Match", "\"x\"", 412},
      {"If-Unmodified-Since", "Mon, 01 Jan 2001 00:00:00 GMT", 412},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Sent sent = get(replies, "/static/site.css", {{c.field, c.value}});
    EXPECT_TRUE(sent.built);
    EXPECT_EQ(sent.res.status, c.status);
  }
  // Another address (a version query) and a trusted proxy's https are replies of their own (the
  // latter sends HSTS); the same field from anyone else changes nothing.
  EXPECT_TRUE(get(replies, "/static/site.css?v=1").built);
  EXPECT_FALSE(get(replies, "/static/site.css", {{"X-Forwarded-Proto", "https"}}).built);
  EXPECT_TRUE(get(replies, "/static/site.css", {{"X-Forwarded-Proto", "https"}}, true).built);
  // A missing file is built every time.
  EXPECT_TRUE(get(replies, "/static/none.css").built);
  EXPECT_TRUE(get(replies, "/static/none.css").built);
  // Files above the bound are sent from disk as before.
  StaticReplies small({.maxFileBytes = 100});
  EXPECT_TRUE(get(small, "/static/site.css").built);
  EXPECT_TRUE(get(small, "/static/site.css").built);
}

}  // namespace
}  // namespace vt::app
