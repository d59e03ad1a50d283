#include "platform/s3/s3_client.h"

#include <gtest/gtest.h>

#include "support/loopback_server.h"
#include "support/test_call.h"

namespace vt::s3 {

using namespace vt::net;

namespace {

using namespace std::chrono_literals;

// Logs and their readers know the store's failures by these texts.
TEST(S3Client, FailuresKeepTheStoreTexts) {
  const std::size_t overCap = HttpOptions{}.maxKeptBody + 1;
  std::string contentType = "unset";
  auto server = test::startLoopbackServer([&](http::Request& req, http::Response& res) {
    contentType = req.header("Content-Type");
    res.write(200, "application/octet-stream", req.method == "GET" ? std::string(overCap, 'z') : "");
  });
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(server->port());
  auto client = S3Client::create(endpoint, "", "key-id", "secret");
  ASSERT_TRUE(client) << client.error().message;

  // An empty signed PUT sends no Content-Type it did not sign.
  auto put = (*client)->send("PUT", "bucket", "key", {}, {}, "", test::testCall());
  ASSERT_TRUE(put) << put.error().message;
  EXPECT_EQ(contentType, "");

  auto big = (*client)->send("GET", "bucket", "key", {}, {}, "", test::testCall());
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message, "s3 reply body too large");
  std::size_t streamed = 0;
  auto sunk = (*client)->send("GET", "bucket", "key", {}, {}, "", test::testCall(), [&](std::string_view chunk) {
    streamed += chunk.size();
    return true;
  });
  ASSERT_TRUE(sunk) << sunk.error().message;
  EXPECT_EQ(streamed, overCap);
  server->stop();

  auto closed = S3Client::create("http://127.0.0.1:1", "", "key-id", "secret");
  ASSERT_TRUE(closed);
  auto down = (*closed)->send("GET", "bucket", "key", {}, {}, "", test::testCall());
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().message.starts_with("s3 request: ")) << down.error().message;
}

}  // namespace
}  // namespace vt::s3
