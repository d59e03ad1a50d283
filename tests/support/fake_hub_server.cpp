/*
 * Answers HTTP requests on a loopback port from a table of replies keyed by path, and logs each
 * request's target and Range header. Tests fill the table and read the logs while server workers
 * run the handler, so one mutex covers all three. The handler copies its reply under that mutex,
 * then waits and writes without it.
 */
#include "support/fake_hub_server.h"

#include "support/loopback_server.h"

namespace vt::test {

std::string hubEnvelope(const std::string& dataJSON) {
  return "{\"success\":true,\"message\":\"\",\"data\":" + dataJSON + "}";
}

FakeHubServer::FakeHubServer() {
  server_ = startLoopbackServer([this](http::Request& req, http::Response& res) { handle(req, res); });
}

// The gate opens before the stop because a handler waiting at it cannot return by itself.
FakeHubServer::~FakeHubServer() {
  release();
  server_->stop();
}

std::string FakeHubServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

void FakeHubServer::set(const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  replies_[path] = std::move(reply);
}

std::vector<std::string> FakeHubServer::requests() const {
  std::lock_guard lock(mu_);
  return seen_;
}

std::vector<std::string> FakeHubServer::ranges() const {
  std::lock_guard lock(mu_);
  return ranges_;
}

void FakeHubServer::handle(http::Request& req, http::Response& res) {
  Reply reply{404, "{\"success\":false,\"message\":\"not found\"}"};
  std::string range = req.header("Range");
  {
    std::lock_guard lock(mu_);
    seen_.push_back(req.path + (req.rawQuery.empty() ? "" : "?" + req.rawQuery));
    ranges_.push_back(range);
    // The countdown lives in the stored reply: with failFirst at 2, two requests get a plain 503,
    // neither held nor redirected, and the third gets the reply as set.
    if (auto it = replies_.find(req.path); it != replies_.end()) {
      if (it->second.failFirst > 0) {
        --it->second.failFirst;
        reply = {503, "busy"};
      } else {
        reply = it->second;
      }
    }
  }
  if (reply.held) held_.wait();
  if (!reply.location.empty()) res.headers.set("Location", reply.location);
  if (reply.acceptRanges && reply.status == 200 && range.starts_with("bytes=")) {
    // For a 10-byte body, "bytes=4-" yields "bytes 4-9/10" and the last six bytes, while
    // "bytes=10-" already gets 416.
    std::size_t from = std::stoul(range.substr(6));
    std::string size = std::to_string(reply.body.size());
    if (from >= reply.body.size()) {
      res.headers.set("Content-Range", "bytes */" + size);
      res.write(416, "text/plain", "");
      return;
    }
    res.headers.set("Content-Range",
                    "bytes " + std::to_string(from) + "-" + std::to_string(reply.body.size() - 1) + "/" + size);
    res.write(206, reply.contentType, reply.body.substr(from));
    return;
  }
  res.write(reply.status, reply.contentType, reply.body);
}

}  // namespace vt::test
