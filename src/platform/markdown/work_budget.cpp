#include "platform/markdown/work_budget.h"

#include <csetjmp>
#include <ctime>

namespace vt::markdown {
namespace {

int64_t nanosOf(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A thread's CPU clock costs a system call (microseconds on a virtual machine), the wall clock a
// few nanoseconds; and a thread can have used no more CPU time than the wall time gone by. So a run
// reads its CPU clock when it starts, then the wall clock, and the CPU clock again only once the
// wall clock says the allowance might be used up.
struct Run {
  std::jmp_buf stop;
  std::size_t bytesLeft;
  unsigned allocations;
  int64_t cpuDeadline;
  int64_t nextLook;  // wall time of the next look at the CPU clock
};

thread_local Run* current = nullptr;

// The libraries allocate at least once per token, so looking at the clock every so many
// allocations still stops a runaway parse within a millisecond.
constexpr unsigned kAllocationsPerLook = 32;

bool timeLeft(Run& run) {
  const int64_t wall = nanosOf(CLOCK_MONOTONIC);
  if (wall < run.nextLook) return true;
  const int64_t cpu = threadCpuNanos();
  if (cpu >= run.cpuDeadline) return false;
  run.nextLook = wall + (run.cpuDeadline - cpu);
  return true;
}

}  // namespace

int64_t threadCpuNanos() { return nanosOf(CLOCK_THREAD_CPUTIME_ID); }

WorkBudget WorkBudget::forText(std::size_t bytes) {
  return WorkBudget(kBaseNanos + static_cast<int64_t>(bytes / 1024) * kNanosPerKiB,
                    kBaseBytes + bytes * kBytesPerInputByte);
}

void chargeAllocation(std::size_t bytes) {
  Run* run = current;
  if (run == nullptr) return;
  if (bytes > run->bytesLeft) std::longjmp(run->stop, 1);
  run->bytesLeft -= bytes;
  if (++run->allocations % kAllocationsPerLook == 0 && !timeLeft(*run)) std::longjmp(run->stop, 1);
}

bool runWithinBudget(WorkBudget& budget, void (*work)(void*), void* context) {
  if (budget.spent() || budget.cpuNanos() <= 0) {
    budget.markSpent();
    return false;
  }
  Run* const outer = current;
  Run run;
  run.bytesLeft = budget.maxBytes();
  run.allocations = 0;
  run.cpuDeadline = threadCpuNanos() + budget.cpuNanos();
  run.nextLook = nanosOf(CLOCK_MONOTONIC) + budget.cpuNanos();
  if (setjmp(run.stop) != 0) {
    current = outer;
    budget.markSpent();
    return false;
  }
  current = &run;
  work(context);
  current = outer;
  return true;
}

}  // namespace vt::markdown
