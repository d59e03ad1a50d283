#pragma once
// The process log: one line per event on stderr, "YYYY/MM/DD HH:MM:SS message".
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt {

void logLine(std::string_view message);
// printf-style convenience over logLine.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// For a line that names one thing the process lost for good (a mail given up): written as it is,
// never summed up with alike lines (log_summary.h), so that each such thing can be found by name.
void logInFull(std::string_view message);
// Ends the intervals in which alike lines are summed up (see log_summary.h), writing the summaries
// of what was held back, so that what follows is judged on its own (a test reading the log back
// is not told apart from the tests before it).
void restartLogIntervals();
// Logs and ends the process with exit status 1.
[[noreturn]] void fatalf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// For work the caller rightly goes on without (a visit stamp, a best-effort clean-up): logs a
// failure as "what: message" so it is never dropped unseen. Returns whether r succeeded.
template <class T>
bool logIfFailed(const std::expected<T, Error>& r, std::string_view what) {
  if (!r) logLine(std::string(what) + ": " + r.error().message);
  return r.has_value();
}

}  // namespace vt
