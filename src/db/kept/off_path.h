#pragma once
// Work the kept values hand off every request's path (the full re-read of an aged value), run by
// what the site installs: its background executor. Until one is installed (at the start, after the
// stop, in a tool or a test of its own) nothing is handed off and the reader does the work itself.
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "db/kept/kept_kinds.h"

namespace vt::db {

class OffPath {
 public:
  using Work = std::function<void()>;
  // Takes the work (a re-read of that kind) to run later on a thread of its own; false when it
  // refuses it (a full queue).
  using Runner = std::function<bool(KeptKind kind, Work)>;

  // None uninstalls: once that returns, nothing more is handed to the previous runner.
  void install(Runner runner) {
    std::unique_lock lock(mutex_);
    runner_ = std::move(runner);
  }

  bool installed() const {
    std::shared_lock lock(mutex_);
    return static_cast<bool>(runner_);
  }

  // Whether a runner took the work.
  bool run(KeptKind kind, Work work) const {
    std::shared_lock lock(mutex_);
    return runner_ && runner_(kind, std::move(work));
  }

 private:
  mutable std::shared_mutex mutex_;
  Runner runner_;  // guarded by mutex_
};

}  // namespace vt::db
