#pragma once
// A local stand-in for the official hub on 127.0.0.1: every path answers what the test set for
// it (JSON replies, package bytes, redirects, errors, replies held until the test lets them go) and
// every request is recorded.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/request.h"
#include "platform/http/server.h"
#include "support/gate.h"

namespace vt::test {

class FakeHubServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::string location;       // sent as Location when not empty
    bool held = false;          // answered only once release() is called (or the server stops)
    bool acceptRanges = false;  // "Range: bytes=N-" gets 206 from N, or 416 "bytes */size" past the end
    int failFirst = 0;          // this many requests get 503 first
  };

  FakeHubServer();
  ~FakeHubServer();
  FakeHubServer(const FakeHubServer&) = delete;
  FakeHubServer& operator=(const FakeHubServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string baseURL() const;
  // The reply for a path (the query is not part of it); unknown paths get 404.
  void set(const std::string& path, Reply reply);
  // Requests seen, as "path?query", and the Range header of each ("" when none).
  std::vector<std::string> requests() const;
  std::vector<std::string> ranges() const;
  // Lets the held replies go, now and later.
  void release() { held_.open(); }

 private:
  void handle(http::Request& req, http::Response& res);

  mutable std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> seen_;
  std::vector<std::string> ranges_;
  Gate held_;
  std::unique_ptr<http::Server> server_;
};

// {"success": true, "message": "", "data": <data JSON>}
std::string hubEnvelope(const std::string& dataJSON);

}  // namespace vt::test
