#pragma once
// The rows of the rate windows, shared by every process of the site: one per window and caller,
// holding for each of the window's two limits the time from which it allows
// one more use (the generic cell rate algorithm's theoretical arrival time). A row whose times
// have all passed is whole again and may be removed.
#include <cstdint>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/limits/limit_clock.h"

namespace vt::stores {

// One limit of a window, in milliseconds: a use moves its time on by `interval` (period / count),
// and a use is allowed while that time is at most `tolerance` (period - interval) ahead of now.
struct WindowLimitSpan {
  int64_t interval = 0;
  int64_t tolerance = 0;
};

struct WindowRowKey {
  std::string_view window;  // the window's name, at most 32 characters
  std::string_view caller;  // at most 96 bytes
};

// Counts one use at `now` when both limits allow it, in one statement that no other process can
// come between: true when counted, false when a limit is used up (nothing is counted then).
[[nodiscard]] Result<bool> chargeWindowRow(db::SqlRunner& db, const WindowRowKey& key, const WindowLimitSpan& first,
                                           const WindowLimitSpan& second, LimitClock::time_point now);
// Takes back one use counted earlier.
[[nodiscard]] Status refundWindowRow(db::SqlRunner& db, const WindowRowKey& key, const WindowLimitSpan& first,
                                     const WindowLimitSpan& second);
// How long, in milliseconds from `now`, until both limits allow one more use (0: now).
[[nodiscard]] Result<int64_t> windowRowWait(db::SqlRunner& db, const WindowRowKey& key, const WindowLimitSpan& first,
                                            const WindowLimitSpan& second, LimitClock::time_point now);
// Removes up to `batch` rows that are whole at `now`; the number removed.
[[nodiscard]] Result<int64_t> forgetWholeWindowRows(db::SqlRunner& db, LimitClock::time_point now, int64_t batch);

}  // namespace vt::stores
