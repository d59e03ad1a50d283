#pragma once
// How often one caller may use a route: one or two limits, each "so many per period", every
// limit a burst of that many at once and then one more each period/count (the generic cell rate
// algorithm). The counts are rows of the database (stores/limits/rate_window_rows.h), one per
// window and caller, so that every process of the site counts in the same window: one statement
// counts a use, another takes it back.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/limits/rate_window_rows.h"

namespace vt::core {

struct RateLimit {
  int count = 1;
  std::chrono::seconds per{1};
};

// What a window counts: the uses that wrote something (a form refused for a mistake, or a vote
// that changed nothing, counts nothing), or every use it let through, where answering is the
// work (a new captcha).
enum class WindowCounts { Writes, EveryUse };

class RateWindow {
 public:
  using Clock = stores::LimitClock;

  // name: the window's rows (at most 32 characters, one name per window of the site);
  // messageKey: the language key of the refusal the caller is shown.
  RateWindow(std::string name, std::string messageKey, RateLimit first, std::optional<RateLimit> second = std::nullopt,
             WindowCounts counts = WindowCounts::Writes);

  // Counts one use by `caller` and answers nothing; or, when a limit is used up, counts nothing
  // and answers how long the caller must wait (at least a second).
  [[nodiscard]] Result<std::optional<std::chrono::seconds>> take(db::SqlRunner& db, std::string_view caller,
                                                                 Clock::time_point now) const;
  // Takes back one use that take() counted.
  [[nodiscard]] Status giveBack(db::SqlRunner& db, std::string_view caller) const;

  const std::string& messageKey() const { return messageKey_; }
  WindowCounts counts() const { return counts_; }

 private:
  stores::WindowRowKey rowKey(std::string_view caller) const;

  std::string name_;
  std::string messageKey_;
  stores::WindowLimitSpan first_, second_;
  WindowCounts counts_;
};

}  // namespace vt::core
