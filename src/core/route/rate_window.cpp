/*
 * Turns limits stated as "so many per period" into millisecond spans once, at construction, then
 * charges, queries and refunds a caller's database row with them. The object keeps no count of its
 * own, so giveBack needs the same caller text that take was given.
 */
#include "core/route/rate_window.h"

#include <algorithm>

namespace vt::core {

namespace {

// Callers are a member or a client address: far shorter than the row's 96 bytes.
constexpr std::size_t kCallerMaxBytes = 96;

stores::WindowLimitSpan spanOf(const RateLimit& limit) {
  // For 5 uses per 60 seconds, period is 60000, interval 12000 and tolerance 48000. A count of
  // zero or less is treated as 1, which also avoids dividing by zero.
  const int64_t period = std::chrono::duration_cast<std::chrono::milliseconds>(limit.per).count();
  const int64_t interval = period / std::max(limit.count, 1);
  return {.interval = interval, .tolerance = period - interval};
}

}  // namespace

RateWindow::RateWindow(std::string name, std::string messageKey, RateLimit first, std::optional<RateLimit> second,
                       WindowCounts counts)
    : name_(std::move(name)),
      messageKey_(std::move(messageKey)),
      first_(spanOf(first)),
      second_(second ? spanOf(*second) : stores::WindowLimitSpan{}),
      counts_(counts) {}

// Callers that agree in their first 96 bytes share a row.
stores::WindowRowKey RateWindow::rowKey(std::string_view caller) const {
  return {.window = name_, .caller = caller.substr(0, kCallerMaxBytes)};
}

Result<std::optional<std::chrono::seconds>> RateWindow::take(db::SqlRunner& db, std::string_view caller,
                                                             Clock::time_point now) const {
  auto counted = stores::chargeWindowRow(db, rowKey(caller), first_, second_, now);
  if (!counted) return std::unexpected(counted.error());
  // An empty optional inside a successful result means the use was counted.
  if (*counted) return std::optional<std::chrono::seconds>();
  auto wait = stores::windowRowWait(db, rowKey(caller), first_, second_, now);
  if (!wait) return std::unexpected(wait.error());
  // Rounds up, so 1200 ms becomes 2 seconds; a wait that has run out meanwhile still gives 1.
  return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(std::chrono::milliseconds(*wait)));
}

Status RateWindow::giveBack(db::SqlRunner& db, std::string_view caller) const {
  return stores::refundWindowRow(db, rowKey(caller), first_, second_);
}

}  // namespace vt::core
