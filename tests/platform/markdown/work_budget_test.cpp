#include "platform/markdown/work_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/markdown/commonmark.h"
#include "platform/markdown/parse_arena.h"
#include "platform/markdown/sanitize_policy.h"
#include "platform/markdown/sanitizer.h"

namespace vt::markdown {
namespace {

constexpr int64_t kMillis = 1'000'000;

std::string repeatedText(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Work as the libraries do it: allocations from the arena, `pieces` of them (0: without end).
struct Allocating {
  ParseArena* arena;
  std::size_t pieces;
  std::size_t pieceBytes;
  std::size_t made = 0;
};
void allocate(void* context) {
  auto* work = static_cast<Allocating*>(context);
  while (work->pieces == 0 || work->made < work->pieces) {
    auto* piece = static_cast<char*>(work->arena->allocate(work->pieceBytes));
    std::memset(piece, 'x', work->pieceBytes);
    ++work->made;
  }
}

TEST(WorkBudget, StopsWorkAtTheFirstAllocationPastItsTimeOrMemory) {
  struct Case {
    const char* name;
    int64_t cpuNanos;
    std::size_t maxBytes;
    std::size_t pieces;
    std::size_t pieceBytes;
    bool finishes;
  };
  const Case cases[] = {
      {"work within both", 5'000 * kMillis, 64 << 20, 100'000, 48, true},
      {"endless work stopped by time", 30 * kMillis, std::size_t{1} << 40, 0, 16, false},
      {"work stopped by memory", 5'000 * kMillis, 1 << 20, 100'000, 48, false},
      {"one piece larger than the allowance", 5'000 * kMillis, 1 << 20, 1, 2 << 20, false},
  };
  for (const Case& c : cases) {
    ParseArena arena;
    Allocating work{&arena, c.pieces, c.pieceBytes};
    WorkBudget budget(c.cpuNanos, c.maxBytes);
    const int64_t started = threadCpuNanos();
    EXPECT_EQ(runWithinBudget(budget, &allocate, &work), c.finishes) << c.name;
    EXPECT_EQ(budget.spent(), !c.finishes) << c.name;
    EXPECT_LT(threadCpuNanos() - started, c.cpuNanos + 1'000 * kMillis) << c.name;
    if (c.finishes) {
      EXPECT_EQ(work.made, c.pieces) << c.name;
    }
  }
}

TEST(WorkBudget, ASpentBudgetRunsNothingAndRunsNest) {
  ParseArena arena;
  WorkBudget spent(-1, 1 << 20);
  Allocating never{&arena, 1, 8};
  EXPECT_FALSE(runWithinBudget(spent, &allocate, &never));
  EXPECT_EQ(never.made, 0u);

  // A run stopped inside another gives control back to its own caller; the outer run goes on.
  struct Outer {
    ParseArena* arena;
    bool innerFinished = true;
    std::size_t madeAfter = 0;
  } outer{&arena};
  WorkBudget generous(5'000 * kMillis, 64 << 20);
  ASSERT_TRUE(runWithinBudget(
      generous,
      [](void* context) {
        auto* o = static_cast<Outer*>(context);
        Allocating endless{o->arena, 0, 16};
        WorkBudget tight(20 * kMillis, std::size_t{1} << 40);
        o->innerFinished = runWithinBudget(tight, &allocate, &endless);
        Allocating after{o->arena, 1000, 16};
        allocate(&after);
        o->madeAfter = after.made;
      },
      &outer));
  EXPECT_FALSE(outer.innerFinished);
  EXPECT_EQ(outer.madeAfter, 1000u);
}

// Sources on which the Markdown library's work grows far faster than the source: each is refused
// within its budget instead of taking seconds to minutes.
TEST(RenderCommonMark, HostileSourcesStopWithinTheirBudget) {
  struct Case {
    const char* name;
    std::string source;
  };
  const Case cases[] = {
      {"image openers around empty links", repeatedText("![[]()", 40'000)},
      {"a link reference used past any page's size",
       "[r]: https://example.test/" + std::string(2000, 'p') + "\n\n" + repeatedText("[r] ", 60'000)},
  };
  for (const Case& c : cases) {
    const int64_t allowed = WorkBudget::forText(c.source.size()).cpuNanos();
    const int64_t started = threadCpuNanos();
    EXPECT_FALSE(renderCommonMark(c.source)) << c.name;
    EXPECT_LT(threadCpuNanos() - started, allowed + 1'000 * kMillis) << c.name;
  }
}

TEST(SanitizeHtml, HostileNestingComesOutEscapedWithinItsBudget) {
  const std::string deep = repeatedText("<div>", 50'000) + "x";
  const int64_t started = threadCpuNanos();
  EXPECT_FALSE(sanitizeHtmlWithinBudget(deep, ugcPolicy()));
  const std::string escaped = sanitizeHtml(deep, ugcPolicy());
  EXPECT_LT(threadCpuNanos() - started,
            2 * (WorkBudget::kBaseNanos + 250 * WorkBudget::kNanosPerKiB) + 1'000 * kMillis);
  EXPECT_EQ(escaped, repeatedText("&lt;div&gt;", 50'000) + "x");
  EXPECT_EQ(sanitizeHtml(repeatedText("<div>", 100) + "x", ugcPolicy()),
            repeatedText("<div>", 100) + "x" + repeatedText("</div>", 100));
}

// Parses share no lock: a short one finishes while a costly one is still running, and neither
// loses the extensions' inline syntax to the other.
TEST(RenderCommonMark, ParsesRunTogetherAndKeepTheirExtensions) {
  ASSERT_TRUE(commonMarkParsesRunTogether());
  const std::string doc = "~~gone~~ www.example.test and https://example.test/x\n\n| a |\n|---|\n| 1 |";
  const std::optional<std::string> expected = renderCommonMark(doc);
  ASSERT_TRUE(expected);
  EXPECT_NE(expected->find("<del>gone</del>"), std::string::npos);
  EXPECT_NE(expected->find("<a href=\"http://www.example.test\">"), std::string::npos);

  // Only a short parse that began while the costly one ran shows anything: on a busy machine the
  // costly one can spend its whole budget before this thread runs again, so that is tried anew.
  bool overlapped = false;
  for (int attempt = 0; attempt < 20 && !overlapped; ++attempt) {
    std::atomic<bool> costlyStarted{false};
    std::atomic<bool> costlyDone{false};
    std::thread costly([&] {
      costlyStarted = true;
      EXPECT_FALSE(renderCommonMark(repeatedText("![[]()", 40'000)));
      costlyDone = true;
    });
    while (!costlyStarted) std::this_thread::yield();
    // Time for the costly parse to get into the library, so that a lock would be its to hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    overlapped = !costlyDone;
    EXPECT_EQ(renderCommonMark(doc), expected);
    if (overlapped) {
      EXPECT_FALSE(costlyDone) << "the short parse waited for the costly one";
    }
    costly.join();
  }
  EXPECT_TRUE(overlapped) << "no short parse ran beside the costly one";

  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        if (renderCommonMark(doc) != expected) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace vt::markdown
