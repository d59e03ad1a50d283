#pragma once
// How long the other processes' commits took to reach this one: from a commit in its process to
// this process's change feed recording it (publication and the read round included). The feed
// logs it once a minute, the figure that bounds how long another process's write stays unseen.
#include <cstdint>
#include <string>
#include <vector>

namespace vt::db {

class FeedLag {
 public:
  void add(int64_t millis);
  bool empty() const { return count_ == 0; }
  // "N changes ...: p50 A s, p99 B s, max C s", then starts afresh.
  std::string takeSummary(int64_t seconds);

 private:
  // Percentiles come from the first this many of an interval; the count and the maximum from all.
  static constexpr std::size_t kKeptSamples = 65536;
  std::vector<int64_t> samples_;
  int64_t count_ = 0;
  int64_t max_ = 0;
};

}  // namespace vt::db
