/*
 * Answers requests on a loopback port with replies the test has set, and keeps a log of what it
 * was asked. handle() can run while the test calls the setters and readers, so the replies, the
 * holding flag and the log are guarded by mu_. The reply is picked when a request arrives, even if
 * it is held and sent later.
 */
#include "support/fake_ai_server.h"

#include "platform/base/json_encode.h"
#include "support/loopback_server.h"

namespace vt::test {

std::string chatReplyBody(const std::string& content) {
  return encodeJSON(
      Value(Map{{"id", "chatcmpl-test"},
                {"object", "chat.completion"},
                {"choices", List{Value(Map{{"index", 0},
                                           {"message", Value(Map{{"role", "assistant"}, {"content", content}})},
                                           {"finish_reason", "stop"}})}}}));
}

std::string embeddingReplyBody(const std::vector<double>& vec) {
  List components(vec.begin(), vec.end());
  return encodeJSON(Value(Map{{"object", "list"},
                              {"data", List{Value(Map{{"index", 0}, {"embedding", Value(std::move(components))}})}},
                              {"model", "test-embed"}}));
}

FakeAIServer::FakeAIServer() {
  // The default replies are in place before the server starts, because a request could come in at
  // once.
  chat_ = {200, chatReplyBody("{}")};
  embeddings_ = {200, embeddingReplyBody({0.5, -0.25})};
  server_ = startLoopbackServer([this](http::Request& req, http::Response& res) { handle(req, res); });
}

FakeAIServer::~FakeAIServer() {
  // A handler waiting on the gate would not finish by itself, so it is let go before the server is
  // stopped.
  release();
  server_->stop();
}

std::string FakeAIServer::baseURL(const std::string& root) const {
  return "http://127.0.0.1:" + std::to_string(server_->port()) + root;
}

void FakeAIServer::setChat(Reply reply) {
  std::lock_guard lock(mu_);
  chat_ = std::move(reply);
}
void FakeAIServer::setEmbeddings(Reply reply) {
  std::lock_guard lock(mu_);
  embeddings_ = std::move(reply);
}
void FakeAIServer::setChatContent(const std::string& content) { setChat({200, chatReplyBody(content)}); }
void FakeAIServer::setEmbeddingVector(const std::vector<double>& vec) { setEmbeddings({200, embeddingReplyBody(vec)}); }
void FakeAIServer::holdReplies() {
  std::lock_guard lock(mu_);
  holding_ = true;
}

std::vector<FakeAIServer::Seen> FakeAIServer::requests() const {
  std::lock_guard lock(mu_);
  return seen_;
}

int FakeAIServer::count(const std::string& pathSuffix) const {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const Seen& s : seen_) n += s.path.ends_with(pathSuffix) ? 1 : 0;
  return n;
}

void FakeAIServer::handle(http::Request& req, http::Response& res) {
  Reply reply{404, "{\"error\":\"not found\"}"};
  bool hold = false;
  {
    std::lock_guard lock(mu_);
    seen_.push_back({req.path, req.body, req.headers});
    if (req.method == "POST" && req.path.ends_with("/chat/completions")) reply = chat_;
    if (req.method == "POST" && req.path.ends_with("/embeddings")) reply = embeddings_;
    hold = holding_;
  }
  // The lock is released by now, so a test can read requests() or set other replies during the
  // wait. The held request is already in the log, and a reply set later does not change its
  // answer.
  if (hold) held_.wait();
  res.write(reply.status, "application/json", reply.body);
}

}  // namespace vt::test
