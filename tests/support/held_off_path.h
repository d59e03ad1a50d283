#pragma once
// The work kept values hand off every request's path, held until the test runs it (on the thread
// it chooses), as the site's background executor would run it later.
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "db/kept/off_path.h"

namespace vt::test {

class HeldOffPath {
 public:
  // Installed in offPath until the holder ends.
  explicit HeldOffPath(db::OffPath& offPath) : offPath_(offPath) {
    offPath_.install([this](db::KeptKind kind, db::OffPath::Work work) {
      std::lock_guard lock(mutex_);
      queued_.push_back(std::move(work));
      kinds_.push_back(kind);
      return true;
    });
  }
  ~HeldOffPath() { offPath_.install({}); }
  HeldOffPath(const HeldOffPath&) = delete;
  HeldOffPath& operator=(const HeldOffPath&) = delete;

  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return queued_.size();
  }
  // Runs what was handed off so far, in order; the kinds it read again.
  std::vector<db::KeptKind> runQueued() {
    std::vector<db::OffPath::Work> taken;
    std::vector<db::KeptKind> kinds;
    {
      std::lock_guard lock(mutex_);
      taken.swap(queued_);
      kinds.swap(kinds_);
    }
    for (db::OffPath::Work& work : taken) work();
    return kinds;
  }

 private:
  db::OffPath& offPath_;
  std::mutex mutex_;
  std::vector<db::OffPath::Work> queued_;  // guarded by mutex_
  std::vector<db::KeptKind> kinds_;        // guarded by mutex_: the kind of each
};

}  // namespace vt::test
