#pragma once
// A local stand-in for an OpenAI-compatible service on 127.0.0.1: it answers /chat/completions
// and /embeddings with configurable replies (errors, and replies held until the test lets them
// go) and records every request it receives.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/request.h"
#include "platform/http/server.h"
#include "support/gate.h"

namespace vt::test {

class FakeAIServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
  };
  struct Seen {
    std::string path;
    std::string body;
    http::Headers headers;
  };

  FakeAIServer();
  ~FakeAIServer();
  FakeAIServer(const FakeAIServer&) = delete;
  FakeAIServer& operator=(const FakeAIServer&) = delete;

  // "http://127.0.0.1:<port>" followed by the given API root path.
  std::string baseURL(const std::string& root = "/v1") const;

  // Replies for paths ending in /chat/completions and /embeddings; other paths get 404.
  void setChat(Reply reply);
  void setEmbeddings(Reply reply);
  // A well-formed reply whose first choice carries the content / whose first vector is this.
  void setChatContent(const std::string& content);
  void setEmbeddingVector(const std::vector<double>& vec);
  // Every reply from now on waits until release() (or the server stops).
  void holdReplies();
  void release() { held_.open(); }

  std::vector<Seen> requests() const;
  int count(const std::string& pathSuffix) const;

 private:
  void handle(http::Request& req, http::Response& res);

  mutable std::mutex mu_;
  Reply chat_, embeddings_;
  bool holding_ = false;
  Gate held_;
  std::vector<Seen> seen_;
  std::unique_ptr<http::Server> server_;
};

// The JSON reply bodies of the service.
std::string chatReplyBody(const std::string& content);
std::string embeddingReplyBody(const std::vector<double>& vec);

}  // namespace vt::test
