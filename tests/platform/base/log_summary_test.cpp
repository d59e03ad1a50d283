/*
 * Feeds LogSummariser made-up time points, so intervals pass without waiting. admit takes a line
 * and its time and returns what to write now: the line, nothing if it is held back, or the summary
 * of a finished interval and then the line. due returns summaries of intervals that are over at
 * the given time, endAll those of open ones too. Lines that differ only in their numbers are one
 * kind.
 */
#include "platform/base/log_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

using Clock = LogSummariser::Clock;
using std::chrono::seconds;

// What a burst of lines logged one second apart makes the log write, then what it writes once
// every interval is over.
std::vector<std::string> written(LogSummariser& summariser, const std::vector<std::string>& lines) {
  const Clock::time_point start{};
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::string& line : summariser.admit(lines[i], start + seconds(i))) out.push_back(std::move(line));
  }
  // A thousand seconds after the burst is far past the 100-second interval used below, so
  // everything held back comes out.
  for (std::string& line : summariser.due(start + seconds(lines.size() + 1000))) out.push_back(std::move(line));
  return out;
}

std::vector<std::string> repeated(const std::string& line, int times) { return std::vector<std::string>(times, line); }

TEST(LogSummariser, BurstsOfAlikeLinesAreWrittenAFewTimesAndThenCounted) {
  // With two lines in full, four "db down" give two lines and a summary of 2. With two kinds
  // followed, a and b take both places, so every c is written and none is counted.
  const LogSummariser::Options options{.interval = seconds(100), .linesInFull = 2, .maxKinds = 2};
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> want;
  };
  std::vector<std::string> byNumber;
  for (int id = 1; id <= 5; ++id)
    byNumber.push_back("[index] file_id=" + std::to_string(id) + " failed after " + std::to_string(id * 7) + " ms");
  const Case cases[] = {
      {"a few lines of a kind are all written", repeated("db down", 2), repeated("db down", 2)},
      {"the rest are summed up",
       repeated("db down", 4),
       {"db down", "db down", "[log] 2 more like this in 100s: db down"}},
      {"numbers do not make a line new, and the last held back line is shown",
       byNumber,
       {byNumber[0], byNumber[1], "[log] 3 more like this in 100s: " + byNumber[4]}},
      {"kinds are counted apart",
       {"a", "b", "a", "b", "a", "b"},
       {"a", "b", "a", "b", "[log] 1 more like this in 100s: a", "[log] 1 more like this in 100s: b"}},
      {"kinds beyond the followed ones are written", {"a", "b", "c", "c", "c"}, {"a", "b", "c", "c", "c"}},
  };
  for (const Case& c : cases) {
    LogSummariser summariser(options);
    EXPECT_EQ(written(summariser, c.lines), c.want) << c.name;
    EXPECT_FALSE(summariser.holdsLines()) << c.name;
  }
}

TEST(LogSummariser, EachIntervalStartsAfreshAndSaysWhenItsSummaryIsDue) {
  LogSummariser summariser({.interval = seconds(10), .linesInFull = 1});
  const Clock::time_point start{};
  EXPECT_EQ(summariser.admit("x 1", start), std::vector<std::string>{"x 1"});
  EXPECT_FALSE(summariser.nextSummary()) << "nothing held back yet";
  EXPECT_TRUE(summariser.admit("x 2", start + seconds(3)).empty());
  EXPECT_TRUE(summariser.admit("x 3", start + seconds(9)).empty());
  EXPECT_TRUE(summariser.holdsLines());
  EXPECT_EQ(summariser.nextSummary(), start + seconds(10));
  EXPECT_TRUE(summariser.due(start + seconds(9)).empty()) << "the interval is not over";
  // An interval starts with its first line and excludes its end: 9 seconds is still inside, 10 is
  // not. "x 4" then uses up the new interval's one full line, which is why "x 5" is held back.
  EXPECT_EQ(summariser.admit("x 4", start + seconds(10)),
            (std::vector<std::string>{"[log] 2 more like this in 10s: x 3", "x 4"}))
      << "the summary comes before the first line of the next interval";
  EXPECT_FALSE(summariser.holdsLines());

  EXPECT_TRUE(summariser.admit("x 5", start + seconds(11)).empty());
  EXPECT_EQ(summariser.endAll(), std::vector<std::string>{"[log] 1 more like this in 10s: x 5"})
      << "ending the intervals early sums up what they held";
  // Without endAll the interval begun at 10 seconds would run to 20 and hold this line back.
  EXPECT_EQ(summariser.admit("x 6", start + seconds(12)), std::vector<std::string>{"x 6"});
}

}  // namespace
}  // namespace vt
