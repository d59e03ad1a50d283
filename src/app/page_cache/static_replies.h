#pragma once
// Static files answered from memory. The reply the site gave a file (its headers and its body in
// the coding sent) is kept by the address asked for, the coding and the inputs that decide the
// headers, and answers the next requests for them for up to StaticRepliesLimits::maxAge: no open,
// no stat, no read, no header built again. Then the next request builds it again, so a file changed
// on disk (a deployment) shows within that time; a page names a new version of a file by a new
// address (?v=), which is built when first asked for. Requests for part of a file or with a
// condition, and files above StaticRepliesLimits::maxFileBytes, go the usual way.
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/steady_clock.h"
#include "platform/http/handler.h"

namespace vt::app {

struct StaticRepliesLimits {
  std::size_t maxEntries = 1024;
  std::size_t maxBytes = 64u << 20;
  std::size_t maxFileBytes = 1u << 20;
  // Bounds how long a file changed on disk, or a change of what the headers come from (the store's
  // address in the security policy), takes to show.
  std::chrono::milliseconds maxAge{1000};
  // What the age is measured by; unset: the steady clock.
  SteadyClock clock;
};

class StaticReplies {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StaticReplies(StaticRepliesLimits limits = {}) : limits_(limits) {}

  // Serves req from a kept reply, or builds it with next and keeps it when it may be.
  void serve(const http::Handler& next, http::Request& req, http::Response& res);

  std::size_t size() const;

 private:
  struct Kept {
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<const std::string> body;
    Clock::time_point builtAt;
    std::size_t bytes = 0;
  };
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const Kept>> entries;
    std::size_t bytes = 0;
  };
  static constexpr std::size_t kShards = 16;

  Shard& shardOf(const std::string& key);
  std::shared_ptr<const Kept> find(const std::string& key);
  void keep(const std::string& key, std::shared_ptr<const Kept> kept);
  Clock::time_point now() const;

  const StaticRepliesLimits limits_;
  std::array<Shard, kShards> shards_;
};

// Wraps the site handler: requests for static files are answered from their kept replies.
http::Handler staticFileReplies(http::Handler next);

}  // namespace vt::app
