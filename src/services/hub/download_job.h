#pragma once
// The one background job of a package downloader (update package, IP database): its status
// record, mirrored to a JSON file under cache/ after every change, the busy flag with its
// cancellation handle, and the wait for the job to end.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/value.h"

namespace vt::services {

struct DownloadStatus {
  std::string state;  // "idle", "running", "paused", "done", "error"
  std::string kind;   // which package of several, where the downloader has more than one
  std::string filename;
  std::int64_t received = 0;
  std::int64_t total = 0;
  int percent = 0;
  std::int64_t speedBps = 0;
  std::string error;
  std::int64_t updatedAt = 0;
  std::string noRangeNotice;
};

// The status as the screens read it and the mirror holds it (JSON members in their fixed order);
// an empty state reads as "idle".
std::string downloadStatusJSON(const DownloadStatus& status);
Value downloadStatusValue(const DownloadStatus& status);

std::int64_t downloadNowUnix();

class DownloadJob {
 public:
  using Change = std::function<void(DownloadStatus&)>;
  // restore, when given, turns the record read back from the mirror (once per process, before
  // the first use) into the one shown after a restart; without it the mirror is never read.
  explicit DownloadJob(std::string mirrorPath, Change restore = {});

  // Marks the job busy and gives its fresh cancellation flag; none when a job is busy already.
  std::shared_ptr<std::atomic<bool>> claim();
  // Ends the busy time claim began and wakes the waiters.
  void release();
  // Raises the running job's cancellation flag, if a job is busy.
  void cancel();
  void waitIdle();

  // Applies one change and mirrors the record; mirror writes keep the order of the changes. A
  // change from a job whose cancellation flag is up is dropped.
  void update(const Change& change, const std::atomic<bool>* job = nullptr);
  // Back to an idle record, unless a job is busy or the record says it is running.
  void dismiss();
  DownloadStatus snapshot();
  // Forgets the record so that the mirror is read back again, as after a restart (tests).
  void forget();

 private:
  void readBackLocked();

  std::string mirrorPath_;
  Change restore_;
  std::mutex mu_;
  std::mutex mirrorMu_;
  std::condition_variable ended_;
  DownloadStatus status_;
  bool busy_ = false;
  bool readBack_ = false;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

}  // namespace vt::services
