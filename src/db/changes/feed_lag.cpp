/*
 * Gathers lag samples in milliseconds and turns them into one line of percentiles and maximum in
 * seconds, then resets itself for the next interval.
 */
#include "db/changes/feed_lag.h"

#include <algorithm>
#include <cstdio>

namespace vt::db {

namespace {

// The nearest-rank percentile of sorted samples.
int64_t percentile(const std::vector<int64_t>& sorted, int p) {
  if (sorted.empty()) return 0;
  // Adding 99 rounds the division up: for 10 samples, p50 gives rank 5 and index 4; for 200, p99
  // gives rank 198 and index 197.
  const std::size_t rank = (sorted.size() * static_cast<std::size_t>(p) + 99) / 100;
  return sorted[std::max<std::size_t>(rank, 1) - 1];
}

}  // namespace

void FeedLag::add(int64_t millis) {
  millis = std::max<int64_t>(millis, 0);  // the two hosts' clocks may differ a little
  ++count_;
  max_ = std::max(max_, millis);
  // Samples past the limit still count in count_ and max_, so the maximum can come from one the
  // percentiles leave out.
  if (samples_.size() < kKeptSamples) samples_.push_back(millis);
}

std::string FeedLag::takeSummary(int64_t seconds) {
  std::sort(samples_.begin(), samples_.end());
  char text[160];
  std::snprintf(text, sizeof text,
                "%lld changes of other processes read in %lld s, from their commit: p50 %.3f s, p99 %.3f s, "
                "max %.3f s",
                static_cast<long long>(count_), static_cast<long long>(seconds),
                static_cast<double>(percentile(samples_, 50)) / 1000,
                static_cast<double>(percentile(samples_, 99)) / 1000, static_cast<double>(max_) / 1000);
  *this = FeedLag();
  return text;
}

}  // namespace vt::db
