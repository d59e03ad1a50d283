/*
 * Keeps the status of one background download and lets a worker and its observers share it. A
 * worker calls claim, reports through update with the flag it was given, and calls release at the
 * end, which wakes waitIdle; cancel only raises the flag, and the worker has to notice it. mu_
 * guards the record and the busy state, while mirrorMu_ keeps file writes in order.
 */
#include "services/hub/download_job.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/chrome/state_file.h"
#include "platform/base/json_encode.h"
#include "services/hub/json_fields.h"

namespace vt::services {

using namespace vt::core;

namespace fs = std::filesystem;

std::int64_t downloadNowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Empty texts are left out, but zero numbers are written. downloadStatusValue follows the same
// rule, so a new field belongs in both and in readBackLocked.
std::string downloadStatusJSON(const DownloadStatus& s) {
  JSONMembers m{{"state", s.state.empty() ? "idle" : s.state}};
  if (!s.kind.empty()) m.emplace_back("kind", s.kind);
  if (!s.filename.empty()) m.emplace_back("filename", s.filename);
  m.emplace_back("received", s.received);
  m.emplace_back("total", s.total);
  m.emplace_back("percent", s.percent);
  m.emplace_back("speed_bps", s.speedBps);
  if (!s.error.empty()) m.emplace_back("error", s.error);
  m.emplace_back("updated_at", s.updatedAt);
  if (!s.noRangeNotice.empty()) m.emplace_back("no_range_notice", s.noRangeNotice);
  return encodeJSONObject(m);
}

Value downloadStatusValue(const DownloadStatus& s) {
  Map m{{"state", s.state.empty() ? "idle" : s.state},
        {"received", s.received},
        {"total", s.total},
        {"percent", s.percent},
        {"speed_bps", s.speedBps},
        {"updated_at", s.updatedAt}};
  if (!s.kind.empty()) m["kind"] = s.kind;
  if (!s.filename.empty()) m["filename"] = s.filename;
  if (!s.error.empty()) m["error"] = s.error;
  if (!s.noRangeNotice.empty()) m["no_range_notice"] = s.noRangeNotice;
  return m;
}

DownloadJob::DownloadJob(std::string mirrorPath, Change restore)
    : mirrorPath_(std::move(mirrorPath)), restore_(std::move(restore)) {}

std::shared_ptr<std::atomic<bool>> DownloadJob::claim() {
  std::lock_guard lock(mu_);
  readBackLocked();
  if (busy_) return nullptr;
  busy_ = true;
  // Each job gets its own flag, so one raised for an earlier job does not stop the next; the
  // worker's shared pointer keeps it alive after release.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  return cancel_;
}

void DownloadJob::release() {
  {
    std::lock_guard lock(mu_);
    busy_ = false;
    cancel_.reset();
  }
  ended_.notify_all();
}

void DownloadJob::cancel() {
  std::lock_guard lock(mu_);
  if (cancel_) cancel_->store(true);
}

void DownloadJob::waitIdle() {
  std::unique_lock lock(mu_);
  ended_.wait(lock, [this] { return !busy_; });
}

void DownloadJob::update(const Change& change, const std::atomic<bool>* job) {
  // Taken before mu_ and held through the write, so an older text cannot overwrite a newer one,
  // while snapshot need not wait for that write.
  std::unique_lock mirrorLock(mirrorMu_);
  std::string mirror;
  {
    std::lock_guard lock(mu_);
    readBackLocked();
    // Checked under the lock cancel also takes: once cancel returns, no further change from that
    // job gets in.
    if (job && job->load()) return;
    // Runs with mu_ held, so the change must not call back into this object, or it would deadlock.
    change(status_);
    status_.updatedAt = downloadNowUnix();
    mirror = downloadStatusJSON(status_);
  }
  // The mirror is written even where it is never read back: it is for people reading the cache.
  std::error_code ec;
  fs::create_directories(fs::path(mirrorPath_).parent_path(), ec);
  if (std::FILE* f = std::fopen(mirrorPath_.c_str(), "w")) {
    std::fwrite(mirror.data(), 1, mirror.size(), f);
    std::fclose(f);
  }
}

void DownloadJob::dismiss() {
  {
    std::lock_guard lock(mu_);
    readBackLocked();
    // The lock ends with this block because update takes mu_ itself.
    if (busy_ || status_.state == "running") return;
  }
  update([](DownloadStatus& s) { s = DownloadStatus{.state = "idle"}; });
}

DownloadStatus DownloadJob::snapshot() {
  std::lock_guard lock(mu_);
  readBackLocked();
  return status_;
}

void DownloadJob::forget() {
  std::lock_guard lock(mu_);
  status_ = DownloadStatus{};
  readBack_ = false;
}

// The caller must hold mu_.
void DownloadJob::readBackLocked() {
  if (readBack_ || !restore_) return;
  // Set before reading, so a missing or malformed mirror is not tried again on each call.
  readBack_ = true;
  auto text = readStateFile(mirrorPath_);
  if (!text) return;
  boost::system::error_code ec;
  auto root = boost::json::parse(*text, ec);
  if (ec || !root.is_object()) return;
  const auto& o = root.as_object();
  DownloadStatus s;
  s.state = jsonStringField(o, "state");
  s.kind = jsonStringField(o, "kind");
  s.filename = jsonStringField(o, "filename");
  s.received = jsonInt64Field(o, "received");
  s.total = jsonInt64Field(o, "total");
  s.percent = static_cast<int>(jsonInt64Field(o, "percent"));
  s.speedBps = jsonInt64Field(o, "speed_bps");
  s.error = jsonStringField(o, "error");
  s.updatedAt = jsonInt64Field(o, "updated_at");
  s.noRangeNotice = jsonStringField(o, "no_range_notice");
  restore_(s);
  status_ = std::move(s);
}

}  // namespace vt::services
