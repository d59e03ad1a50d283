#pragma once
// Bursts of alike log lines, summed up. An outage makes every request log the same failure, and
// a start-up without a store makes every queued archive log it: thousands of lines a second that
// bury the rest. Within one interval the first few lines of a kind are written as they are; the
// others are only counted, and once the interval is over one line says how many were held back
// and shows the last of them. Lines are of one kind when they read the same with every run of
// digits taken as one number, so ids, counts and times do not make a line new.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vt {

class LogSummariser {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::chrono::seconds interval{10};
    int linesInFull = 5;          // written as they are per kind and interval
    std::size_t maxKinds = 4096;  // kinds followed at once; lines of further kinds are written
  };

  LogSummariser() : LogSummariser(Options{}) {}
  explicit LogSummariser(Options options) : options_(options) {}

  // The lines to write for `line` logged at `now`: the summaries of intervals that ended, then
  // the line itself unless it is held back.
  std::vector<std::string> admit(std::string_view line, Clock::time_point now);
  // The summaries of the intervals that ended by `now`.
  std::vector<std::string> due(Clock::time_point now);
  // Ends every interval now: the summaries of what was held back; every kind starts afresh.
  std::vector<std::string> endAll();
  // Some line is held back, to be summed up when its interval ends.
  bool holdsLines() const { return kindsHolding_ > 0; }
  // When the next interval that holds lines back ends, if one does.
  std::optional<Clock::time_point> nextSummary() const;

  // The kind of a line: its text with each run of digits written as "#".
  static std::string kindOf(std::string_view line);

 private:
  struct Kind {
    Clock::time_point start;
    int written = 0;
    int64_t held = 0;
    std::string lastHeld;
  };

  Options options_;
  std::unordered_map<std::string, Kind> kinds_;
  std::deque<std::pair<Clock::time_point, std::string>> byStart_;  // oldest interval first
  std::size_t kindsHolding_ = 0;
};

}  // namespace vt
