#include "support/fake_hub_server.h"

#include <thread>

#include "support/loopback_server.h"

namespace vt::test {

std::string hubEnvelope(const std::string& dataJSON) {
  return "{\"success\":true,\"message\":\"\",\"data\":" + dataJSON + "}";
}

FakeHubServer::FakeHubServer() {
  server_ = startLoopbackServer([this](http::Request& req, http::Response& res) { handle(req, res); });
}

FakeHubServer::~FakeHubServer() { server_->stop(); }

std::string FakeHubServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

void FakeHubServer::set(const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  replies_[path] = std::move(reply);
}

std::vector<std::string> FakeHubServer::requests() const {
  std::lock_guard lock(mu_);
  return seen_;
}

void FakeHubServer::handle(http::Request& req, http::Response& res) {
  Reply reply{404, "{\"success\":false,\"message\":\"not found\"}"};
  {
    std::lock_guard lock(mu_);
    seen_.push_back(req.path + (req.rawQuery.empty() ? "" : "?" + req.rawQuery));
    if (auto it = replies_.find(req.path); it != replies_.end()) reply = it->second;
  }
  if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
  if (!reply.location.empty()) res.headers.set("Location", reply.location);
  res.write(reply.status, reply.contentType, reply.body);
}

}  // namespace vt::test
