/*
 * Decides which log lines are written and which are only counted, using times passed in by the
 * caller. admit() first collects the summaries that are due, then looks up the line's kind; each
 * followed kind has an entry in kinds_ and one in byStart_, and due() removes both together.
 * kindsHolding_ follows how many kinds have held lines.
 */
#include "platform/base/log_summary.h"

#include "platform/base/ascii.h"
#include "platform/base/format.h"

namespace vt {

// "job 12 took 305 ms" becomes "job # took # ms".
std::string LogSummariser::kindOf(std::string_view line) {
  std::string kind;
  kind.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!isAsciiDigit(line[i])) {
      kind += line[i];
      continue;
    }
    kind += '#';
    while (i + 1 < line.size() && isAsciiDigit(line[i + 1])) ++i;
  }
  return kind;
}

std::vector<std::string> LogSummariser::due(Clock::time_point now) {
  std::vector<std::string> out;
  // The loop stops at the first interval still running. That is enough because admit() appends in
  // call order and the interval is the same for all kinds, provided that now does not go backwards
  // between calls.
  while (!byStart_.empty() && byStart_.front().first + options_.interval <= now) {
    auto found = kinds_.find(byStart_.front().second);
    byStart_.pop_front();
    if (found == kinds_.end()) continue;
    const Kind& kind = found->second;
    if (kind.held > 0) {
      --kindsHolding_;
      out.push_back(strf("[log] %lld more like this in %llds: ", static_cast<long long>(kind.held),
                         static_cast<long long>(options_.interval.count())) +
                    kind.lastHeld);
    }
    kinds_.erase(found);
  }
  return out;
}

std::vector<std::string> LogSummariser::endAll() { return due(Clock::time_point::max() - options_.interval); }

std::vector<std::string> LogSummariser::admit(std::string_view line, Clock::time_point now) {
  std::vector<std::string> out = due(now);
  std::string key = kindOf(line);
  auto found = kinds_.find(key);
  if (found == kinds_.end()) {
    // With the table full, the line is still written but its kind is not followed.
    if (kinds_.size() < options_.maxKinds) {
      kinds_.emplace(key, Kind{.start = now, .written = 1});
      byStart_.emplace_back(now, std::move(key));
    }
    out.emplace_back(line);
    return out;
  }
  Kind& kind = found->second;
  if (kind.written < options_.linesInFull) {
    ++kind.written;
    out.emplace_back(line);
    return out;
  }
  // Only the step from zero counts the kind as holding; due() takes it back once.
  if (kind.held++ == 0) ++kindsHolding_;
  kind.lastHeld.assign(line);
  return out;
}

std::optional<LogSummariser::Clock::time_point> LogSummariser::nextSummary() const {
  for (const auto& [start, key] : byStart_) {
    auto found = kinds_.find(key);
    if (found != kinds_.end() && found->second.held > 0) return start + options_.interval;
  }
  return std::nullopt;
}

}  // namespace vt
