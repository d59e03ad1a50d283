/*
 * Runs the OpenAI-compatible client against a local fake server and checks both what it sends and
 * how it reads the answers. A test sets the server's reply, calls ChatCompletion or
 * CreateEmbeddings, then looks at the result and at the requests the server recorded. The fixture
 * gives each test its own server and a client with a padded key, so trimming is exercised
 * throughout. Failures are compared by message, since the text tells a refused key, an HTTP
 * status, a parse error and an oversized reply apart.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>

#include "services/ai/openai_compat.h"
#include "support/fake_ai_server.h"
#include "support/test_call.h"

namespace vt::services {

using namespace vt::net;

namespace {

using namespace std::chrono_literals;

// The client's timeout and the context's deadline are far above what a call to the local server
// takes on a busy machine; the test of the two bounds sets its own.
class AIClientTest : public ::testing::Test {
 protected:
  OpenAICompatClient client(const std::string& base) {
    OpenAICompatClient c;
    c.baseURL = base;
    // The blanks around the key are deliberate: the Authorization header must carry it trimmed.
    c.apiKey = " sk-test ";
    c.timeout = 60s;
    return c;
  }
  // Needs at least one recorded request, because back() on an empty list is undefined. A body that
  // is not a JSON object throws.
  static boost::json::object lastBody(const test::FakeAIServer& server) {
    auto seen = server.requests();
    return boost::json::parse(seen.back().body).as_object();
  }
  CallContext ctx = test::testCall(60s);
  test::FakeAIServer server;
};

TEST_F(AIClientTest, ChatSendsTheRequestShapeAndReadsTheFirstChoice) {
  server.setChatContent("  translated text \n");
  // Blanks around the base and its trailing slashes are dropped, so the endpoint path can be
  // appended without a double slash.
  auto c = client("  " + server.baseURL("/v1") + "//  ");
  EXPECT_EQ(c.base(), server.baseURL("/v1"));
  // A limit of 0 means that the caller has no wish, and the request then asks for 512 tokens. The
  // positive 1200 further down is sent as given.
  auto reply = c.ChatCompletion(ctx, "gpt-test", {{"system", "be brief"}, {"user", "你好"}}, 0);
  ASSERT_TRUE(reply) << reply.error().message;
  // The reply's outer blanks and line break are trimmed off.
  EXPECT_EQ(*reply, "translated text");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/chat/completions");
  EXPECT_EQ(seen[0].headers.get("Authorization"), "Bearer sk-test");
  EXPECT_EQ(seen[0].headers.get("Content-Type"), "application/json");
  auto body = lastBody(server);
  EXPECT_EQ(body.at("model").as_string(), "gpt-test");
  EXPECT_DOUBLE_EQ(body.at("temperature").to_number<double>(), 0.3);
  EXPECT_EQ(body.at("max_tokens").to_number<int64_t>(), 512);
  auto& msgs = body.at("messages").as_array();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].at("role").as_string(), "system");
  EXPECT_EQ(msgs[1].at("content").as_string(), "你好");

  ASSERT_TRUE(c.ChatCompletion(ctx, "m", {{"user", "x"}}, 1200));
  EXPECT_EQ(lastBody(server).at("max_tokens").to_number<int64_t>(), 1200);
}

TEST_F(AIClientTest, ExtraHeadersAreCanonicalAndReplaceEarlierOnes) {
  auto c = client(server.baseURL());
  // A later header replaces the client's own one of the same name, whatever its case. An entry
  // whose name or value is blank is left out.
  c.extraHeaders = {{"x-org-id", " org-1 "}, {"authorization", "Token override"}, {" ", "v"}, {"X-Blank", "  "}};
  ASSERT_TRUE(c.ChatCompletion(ctx, "m", {{"user", "x"}}, 0));
  auto seen = server.requests().back();
  EXPECT_EQ(seen.headers.get("X-Org-Id"), "org-1");
  // Comparing the full list shows that the bearer value was replaced; get() alone would not reveal
  // a second Authorization line.
  EXPECT_EQ(seen.headers.values("Authorization"), std::vector<std::string>{"Token override"});
  EXPECT_FALSE(seen.headers.has("X-Blank"));
  // The first letter of each part is raised and the rest lowered, so "API" becomes "Api".
  EXPECT_EQ(canonicalHeaderName("x-API-key"), "X-Api-Key");
}

TEST_F(AIClientTest, ChatAndEmbeddingFailuresCarryTheirTexts) {
  const std::string longBody(1000, 'e');
  // A missing choices list counts as an empty one, while a blank answer is a success with empty
  // text. Error bodies are quoted up to 400 bytes: the 1000-byte body is cut and gets an ellipsis,
  // the 300-byte one stays whole.
  struct Case {
    test::FakeAIServer::Reply chat;
    std::string error;  // empty: success with an empty text
  } cases[] = {
      {{200, "{\"choices\":[]}"}, "chat no choices"},
      {{200, "{}"}, "chat no choices"},
      {{200, "{\"choices\":[{\"message\":{\"content\":\"   \"}}]}"}, ""},
      {{500, longBody}, "chat http 500: " + longBody.substr(0, 400) + "…"},
      {{429, std::string(300, 'r')}, "chat http 429: " + std::string(300, 'r')},
  };
  auto c = client(server.baseURL());
  for (const Case& tc : cases) {
    server.setChat(tc.chat);
    auto reply = c.ChatCompletion(ctx, "m", {{"user", "x"}}, 0);
    if (tc.error.empty()) {
      ASSERT_TRUE(reply) << reply.error().message;
      EXPECT_EQ(*reply, "");
    } else {
      ASSERT_FALSE(reply) << tc.chat.body;
      EXPECT_EQ(reply.error().message, tc.error);
    }
  }
  server.setChat({200, "not json"});
  auto bad = c.ChatCompletion(ctx, "m", {{"user", "x"}}, 0);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("chat parse: ")) << bad.error().message;

  // An empty data list and an empty vector give the same error, so a caller never gets a vector
  // without numbers as a success.
  for (const char* body : {"{\"data\":[]}", "{\"data\":[{\"embedding\":[]}]}"}) {
    server.setEmbeddings({200, body});
    auto vec = c.CreateEmbeddings(ctx, "e", "text");
    ASSERT_FALSE(vec);
    EXPECT_EQ(vec.error().message, "embeddings empty data");
  }
  // This is valid JSON but not an object, and it is reported as a parse error too.
  server.setEmbeddings({200, "[1,2]"});
  EXPECT_TRUE(c.CreateEmbeddings(ctx, "e", "t").error().message.starts_with("embeddings parse: "));
  server.setEmbeddings({503, "down"});
  EXPECT_EQ(c.CreateEmbeddings(ctx, "e", "t").error().message, "embeddings http 503: down");
}

TEST_F(AIClientTest, EmbeddingsSendOneInputAndReadTheVectorExactly) {
  server.setEmbeddingVector({0.1, -2.5e-7, 3.0});
  auto c = client(server.baseURL("/api/"));
  auto vec = c.CreateEmbeddings(ctx, "text-embedding-3-small", "标题：x");
  ASSERT_TRUE(vec) << vec.error().message;
  // Exact equality is intended: the numbers must survive the trip through JSON without rounding.
  EXPECT_EQ(*vec, (std::vector<double>{0.1, -2.5e-7, 3.0}));
  EXPECT_EQ(server.requests().back().path, "/api/embeddings");
  auto body = lastBody(server);
  EXPECT_EQ(body.at("input").as_string(), "标题：x");
  EXPECT_EQ(body.at("model").as_string(), "text-embedding-3-small");
}

TEST_F(AIClientTest, BlankKeySendsNothing) {
  // The key is checked before anything is sent, so the server must have recorded nothing from
  // either call.
  auto c = client(server.baseURL());
  c.apiKey = "   ";
  EXPECT_EQ(c.ChatCompletion(ctx, "m", {{"user", "x"}}, 0).error().message, "api_key empty");
  EXPECT_EQ(c.CreateEmbeddings(ctx, "e", "t").error().message, "api_key empty");
  EXPECT_TRUE(server.requests().empty());
}

// The server holds its replies until the test ends: a call that returns ended by the earlier of
// the client's timeout and the context's deadline.
TEST_F(AIClientTest, SlowRepliesEndAtTheEarlierOfTheTwoDeadlines) {
  server.holdReplies();
  auto c = client(server.baseURL());
  // Here the client's 200 ms is the earlier bound against the context's 60 s; the next call turns
  // the two round.
  c.timeout = 200ms;
  EXPECT_FALSE(c.ChatCompletion(ctx, "m", {{"user", "x"}}, 0));

  c.timeout = 60s;
  EXPECT_FALSE(c.CreateEmbeddings(test::testCall(200ms), "e", "t"));

  // A deadline already reached must stop the call before it sends. The count is compared with its
  // earlier value because the two calls above may have reached the server.
  CallContext expired = test::testCall(0ms);
  const auto before = server.requests().size();
  EXPECT_FALSE(c.CreateEmbeddings(expired, "e", "t"));
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(AIClientTest, OversizedRepliesAreRefused) {
  // The padding is blanks inside the array, so the JSON stays valid and only its size can be the
  // reason for the refusal.
  std::string huge = "{\"data\":[{\"embedding\":[" + std::string(kAIReplyMaxBytes, ' ') + "1]}]}";
  server.setEmbeddings({200, huge});
  auto vec = client(server.baseURL()).CreateEmbeddings(ctx, "e", "t");
  ASSERT_FALSE(vec);
  EXPECT_EQ(vec.error().message, "embeddings reply too large");
}

}  // namespace
}  // namespace vt::services
