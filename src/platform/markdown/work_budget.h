#pragma once
// A bound on what one parse of member-written text may cost. The Markdown and HTML libraries have
// inputs on which their work grows with the square of the input (runs of unclosed brackets, deep
// nesting) or their output far beyond it (a link reference used thousands of times), and nothing
// in them can be asked to stop; but both allocate as they go, through a ParseArena or ParseHeap,
// which charges every allocation here. Once the budget's CPU time or memory is spent, that
// allocation ends the parse: control jumps back to runWithinBudget, and the arena or heap, which
// holds all the parse allocated, is freed by its owner. A budget grows with the input, so that any
// document people write stays far inside it.
#include <cstddef>
#include <cstdint>

namespace vt::markdown {

class WorkBudget {
 public:
  // For parsing a text of `bytes`: a fixed allowance of this thread's CPU time and memory, and
  // more of each per KiB of text.
  static constexpr int64_t kBaseNanos = 50'000'000;
  static constexpr int64_t kNanosPerKiB = 2'000'000;
  static constexpr std::size_t kBaseBytes = 32 << 20;
  static constexpr std::size_t kBytesPerInputByte = 128;
  static WorkBudget forText(std::size_t bytes);

  // `cpuNanos` of this thread's CPU time and `maxBytes` of allocations, for one run.
  WorkBudget(int64_t cpuNanos, std::size_t maxBytes) : cpuNanos_(cpuNanos), maxBytes_(maxBytes) {}

  int64_t cpuNanos() const { return cpuNanos_; }
  std::size_t maxBytes() const { return maxBytes_; }
  bool spent() const { return spent_; }
  void markSpent() { spent_ = true; }

 private:
  int64_t cpuNanos_;
  std::size_t maxBytes_;
  bool spent_ = false;
};

// Runs work(context) on this thread within the budget; false when the budget ran out first (work
// then stopped at one of its allocations) or was spent before. work may only call into C code and
// must not keep C++ objects with destructors across those calls, since a stop skips them.
bool runWithinBudget(WorkBudget& budget, void (*work)(void* context), void* context);

// Called by ParseArena and ParseHeap for every allocation; stops the running work once its budget
// is spent.
void chargeAllocation(std::size_t bytes);

// This thread's CPU time so far.
int64_t threadCpuNanos();

}  // namespace vt::markdown
