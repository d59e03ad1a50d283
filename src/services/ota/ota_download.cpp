/*
 * Downloads the update package into the working directory on a background thread, resuming and
 * retrying as needed. StartOTADownload claims the single job, asks the hub, deals with a package
 * already there and starts the thread; runOTADownload fetches the bytes, checks the digest and
 * sets the final state. Until the digest matches, the bytes stay in a ".part" file. Progress,
 * errors and cancelling meet in otaJob, and the flag from its claim ties the thread's updates to
 * its own job.
 */
#include "services/ota/ota_download.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "services/hub/download_job.h"
#include "services/hub/package_download.h"
#include "services/ota/ota_descriptor.h"
#include "services/ota/ota_files.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::services {

using namespace vt::core;

namespace fs = std::filesystem;

namespace {

constexpr const char* kMirror = "cache/ota-download.json";
constexpr int kAttempts = 5;
constexpr auto kReportEvery = std::chrono::milliseconds(500);
// One attempt's transfer; a source that stops sending ends it sooner (the stall limit).
constexpr auto kAttemptTimeout = std::chrono::hours(6);
// Nothing of this size is a real update package; the cap keeps a runaway source off the disk.
std::uint64_t maxPackageBytes = std::uint64_t{4} << 30;

// The pause grows by this unit with each failure: 2, 4, 6 and 8 seconds, 20 in all, before the
// fifth failure ends the job.
std::chrono::milliseconds pauseUnit{2000};

// A job that was running when the process ended is shown paused.
DownloadJob otaJob(kMirror, [](DownloadStatus& s) {
  if (s.state == "running") {
    s.state = "paused";
    s.error = "进程重启后请继续下载";
  }
});

// The fallback also covers a missing file; with 0 an absent partial file simply means starting at
// the first byte.
std::uint64_t fileSize(const fs::path& p, std::uint64_t fallback) {
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  return ec ? fallback : size;
}

// Rename with retries; a copy when renaming keeps failing (another process holding the file).
Status otaReplaceFile(const fs::path& part, const fs::path& final) {
  std::error_code ec;
  fs::remove(final, ec);
  std::error_code renameError;
  for (int k = 0; k < 8; ++k) {
    if (k > 0) {
      // The pauses run from 80 to 560 ms, 2240 ms together over the eight tries, which gives
      // another process time to let go of the file.
      std::this_thread::sleep_for(std::chrono::milliseconds(80 * k));
      fs::remove(final, ec);
    }
    fs::rename(part, final, renameError);
    if (!renameError) return {};
  }
  fs::copy_file(part, final, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    // A failed copy may leave a truncated file under the final name, which
    // otaFindExistingCompleteZip would later take for a finished package.
    fs::remove(final, ec);
    return fail(renameError.message() + "; copy fallback: " + ec.message());
  }
  // The package is in place by now, so a leftover partial file is logged and not treated as a
  // failure.
  fs::remove(part, ec);
  if (ec) logf("[ota] copy fallback left part file: %s", ec.message().c_str());
  return {};
}

// Returns nothing on success and otherwise the text to show. The digest is checked before the
// rename, so the final name is given only to a file that matched.
std::optional<std::string> verifyAndFinalize(const fs::path& part, const fs::path& final, const std::string& digest) {
  auto got = fileSHA256(part.string());
  if (!got) return std::string("找不到未完成文件");
  if (!equalFoldAscii(*got, digest)) {
    // A whole file with the wrong digest would only fail again: the next start begins afresh.
    std::error_code ec;
    fs::remove(part, ec);
    return std::string("SHA256 校验失败");
  }
  if (auto st = otaReplaceFile(part, final); !st) return "落盘失败: " + st.error().message;
  return std::nullopt;
}

// A used-up disk quota counts as a full disk, since retrying helps with neither.
bool diskFull(const PackageDownloadError& e) {
  return e.kind == PackageDownloadError::kFile && (e.systemError == ENOSPC || e.systemError == EDQUOT);
}

std::string attemptFailureText(const PackageDownloadError& e) {
  switch (e.kind) {
    case PackageDownloadError::kHttpStatus:
      return strf("下载失败 HTTP %ld", e.status);
    case PackageDownloadError::kTooLarge:
      return "升级包过大";
    case PackageDownloadError::kRefusedURL:
      return "升级包下载地址无效（须为公网 http/https，禁止内网地址）";
    case PackageDownloadError::kBadRange:
      return "续传范围不符: " + e.detail;
    default:
      return e.detail;
  }
}

// Reports at most every 500 ms; the speed is measured over windows of at least one second.
class ProgressReporter {
 public:
  // The flag is borrowed: runOTADownload holds its shared pointer for longer than any reporter
  // lives. Each attempt makes a new reporter, so speed is measured afresh after a pause.
  ProgressReporter(const std::atomic<bool>* job, std::string filename) : job_(job), filename_(std::move(filename)) {}
  void begin(std::int64_t total) {
    total_ = total;
    lastReport_ = windowStart_ = std::chrono::steady_clock::now();
    windowBytes_ = 0;
  }
  // The first number is the size of the file so far, the second just what arrived since the last
  // call. 3,000,000 new bytes in a window of 1.5 s give 2,000,000 bytes per second.
  void bytes(std::uint64_t fileBytes, std::uint64_t newBytes) {
    windowBytes_ += newBytes;
    auto now = std::chrono::steady_clock::now();
    if (now - lastReport_ < kReportEvery) return;
    lastReport_ = now;
    std::int64_t speed = 0;
    double window = std::chrono::duration<double>(now - windowStart_).count();
    if (window >= 1.0) {
      speed = static_cast<std::int64_t>(static_cast<double>(windowBytes_) / window);
      windowStart_ = now;
      windowBytes_ = 0;
    }
    report(static_cast<std::int64_t>(fileBytes), speed);
  }
  void report(std::int64_t received, std::int64_t speed) {
    std::int64_t total = total_;
    otaJob.update(
        [&](OTADownloadStatus& s) {
          s.state = "running";
          s.filename = filename_;
          s.received = received;
          s.total = total;
          // An unknown total shows as 0 percent, which also avoids dividing by zero. 50 of 200
          // bytes give 25, and more bytes than announced stay at 100.
          s.percent = total < 1 ? 0 : static_cast<int>(std::min<std::int64_t>(100, received * 100 / total));
          s.speedBps = speed;
        },
        job_);
  }

 private:
  const std::atomic<bool>* job_;
  std::string filename_;
  std::int64_t total_ = 0;
  std::chrono::steady_clock::time_point lastReport_, windowStart_;
  std::uint64_t windowBytes_ = 0;
};

// Runs on the job's own thread. The partial file's name depends only on the package name, so a
// later start, even in a new process, finds it and goes on from its size. Leaving the loop by
// break leads to the digest check; each return ends the job without a package.
void runOTADownload(std::shared_ptr<std::atomic<bool>> cancelled, OutsideCallPlaces& places, const Config* config,
                    fs::path root, HubOTAPackage pkg, bool verbose) {
  const std::atomic<bool>* job = cancelled.get();
  fs::path part = root / (pkg.Filename + ".part");
  fs::path final = root / pkg.Filename;
  std::uint64_t offset = fileSize(part, 0);
  // The job ends with the text the back office shows.
  auto stopWith = [&](std::string text) {
    otaJob.update(
        [&](OTADownloadStatus& s) {
          s.state = "error";
          s.error = std::move(text);
        },
        job);
  };
  // A partial file that already has the announced size needs no request and goes straight to the
  // digest check. Without a known size this cannot be told.
  bool haveAll = pkg.Size >= 1 && offset >= static_cast<std::uint64_t>(pkg.Size);
  if (haveAll) {
    otaJob.update(
        [&](OTADownloadStatus& s) {
          s = OTADownloadStatus{.state = "running",
                                .filename = pkg.Filename,
                                .received = static_cast<std::int64_t>(offset),
                                .total = pkg.Size,
                                .percent = 100};
        },
        job);
  }
  for (int failed = 0; !haveAll;) {
    // Nothing is written on a cancel, because CancelOTADownload sets the paused state itself.
    if (job->load()) return;
    ProgressReporter progress(job, pkg.Filename);
    std::uint64_t lastBytes = offset;
    // Taken anew for each attempt, so that a retry gets the full time limit and not the rest of
    // the last one.
    auto call = places.ownThreadCall(OutsideService::Hub, "update download", kAttemptTimeout);
    if (!call) {
      stopWith(call.error().message);
      return;
    }
    // Sharing the flag with the call lets a cancel reach a transfer under way, not just the checks
    // between attempts.
    call->cancelled = cancelled;
    PackageDownload request{
        .context = *call, .url = pkg.URL, .path = part.string(), .offset = offset, .maxBytes = maxPackageBytes};
    request.rangeIgnored = [&] {
      // The source sends the file from its start, so counting restarts too. With the old offset of
      // 1000 and a first report of 200 bytes, the unsigned difference would wrap to a huge number.
      lastBytes = 0;
      otaJob.update(
          [](OTADownloadStatus& s) {
            s.received = 0;
            s.noRangeNotice = "源不支持断点续传，将重新下载";
          },
          job);
    };
    request.started = [&](long status, std::int64_t length) {
      std::int64_t total = pkg.Size;
      if (length > 0)
        total = status == 206 ? static_cast<std::int64_t>(offset) + length : (pkg.Size != 0 ? pkg.Size : length);
      progress.begin(total);
    };
    request.progress = [&](std::uint64_t fileBytes) {
      progress.bytes(fileBytes, fileBytes - lastBytes);
      lastBytes = fileBytes;
    };
    auto got = downloadPackage(config, request);
    if (got) {
      // The last bytes may have fallen within the 500 ms limit, so the end is reported directly.
      progress.report(static_cast<std::int64_t>(got->fileBytes), 0);
      break;
    }
    // Asked before the error is looked at, so that a cancelled transfer is not counted or shown as
    // a failed one.
    if (job->load()) return;
    const PackageDownloadError& error = got.error();
    // 416 naming exactly the size we hold: the partial file already has every byte.
    if (error.kind == PackageDownloadError::kHttpStatus && error.status == 416 && offset > 0 &&
        error.contentRange == "bytes */" + std::to_string(offset)) {
      break;
    }
    if (diskFull(error)) {  // a retry would only fill the disk again: free it and give up
      std::error_code ec;
      fs::remove(part, ec);
      stopWith("磁盘空间不足，已删除未完成的下载文件: " + std::string(std::strerror(error.systemError)));
      return;
    }
    if (error.kind == PackageDownloadError::kBadRange) {  // the source answered another range: start over
      std::error_code ec;
      fs::remove(part, ec);
    }
    std::string text = attemptFailureText(error);
    // The connection may break after the last byte arrived. With the full size on disk the digest
    // decides, not the error.
    if (pkg.Size >= 1 && fileSize(part, 0) >= static_cast<std::uint64_t>(pkg.Size)) {
      if (verbose) logf("[ota] part complete after err (%s), finalize", text.c_str());
      break;
    }
    if (++failed >= kAttempts) {
      stopWith(text);
      return;
    }
    if (verbose) logf("[ota] download retry %d: %s", failed, text.c_str());
    // The pause is not cut short by a cancel; the check at the top of the loop sees it afterwards.
    std::this_thread::sleep_for(pauseUnit * failed);
    offset = fileSize(part, offset);
  }
  if (auto failure = verifyAndFinalize(part, final, pkg.SHA256)) {
    stopWith(*failure);
    return;
  }
  otaJob.update(
      [&](OTADownloadStatus& s) {
        // When no total was ever known, the size of the finished file stands in for it.
        std::int64_t total = s.total > 0 ? s.total : static_cast<std::int64_t>(fileSize(final, 0));
        s = OTADownloadStatus{
            .state = "done", .filename = pkg.Filename, .received = total, .total = total, .percent = 100};
      },
      job);
}

// A complete package of the same name, else of the same version, in the root.
std::optional<OTAFileEntry> otaFindExistingCompleteZip(const fs::path& root, const std::string& filename) {
  std::string version = parseOTAVersionFromName(filename);
  std::error_code ec;
  // An empty file does not count. On an error file_size returns the largest possible value, which
  // would pass the comparison, so ec is tested as well.
  if (!filename.empty() && fs::is_regular_file(root / filename, ec) && fs::file_size(root / filename, ec) > 0 && !ec) {
    return OTAFileEntry{.filename = filename, .version = version};
  }
  auto rows = scanOTAFiles(root.string());
  if (!rows) return std::nullopt;
  for (const auto& row : *rows) {
    if (row.isPartial) continue;
    if (row.filename == filename || (!version.empty() && row.version == version)) return row;
  }
  return std::nullopt;
}

// Clears the new name, the existing one and their partial files. When both names are equal, the
// list shrinks from four to two. The first file that cannot be removed ends the work, with earlier
// ones already gone; a file that does not exist is no error.
Status otaRemoveForOverwrite(const fs::path& root, const std::string& name, const std::string& existing) {
  std::vector<std::string> names;
  for (const std::string& n : {name, name + ".part", existing, existing + ".part"}) {
    // An empty name would yield "" and ".part", neither of which is a package.
    if (n == ".part" || n.empty()) continue;
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  }
  for (const std::string& n : names) {
    auto path = otaSafeJoin(root.string(), n);
    if (!path) continue;
    std::error_code ec;
    fs::remove(*path, ec);
    if (ec) return fail(ec.message());
  }
  return {};
}

}  // namespace

Value toValue(const OTADownloadStatus& s) { return downloadStatusValue(s); }

// Returns nothing once the thread has started, else the reason for refusing. It blocks while the
// hub is asked; hubCall serves only that request, as the download takes its own calls from places.
std::optional<OTAStartRefusal> StartOTADownload(const net::CallContext& hubCall, OutsideCallPlaces& places,
                                                std::shared_ptr<const Config> config, bool verbose, bool overwrite) {
  // Claimed before any other work, so two starts at once cannot both go on. From here each way out
  // must release the job: refuse does it for the early returns, the thread for the rest.
  auto cancelled = otaJob.claim();
  if (!cancelled) return OTAStartRefusal{.message = "已有下载任务进行中"};
  auto refuse = [](OTAStartRefusal r) {
    otaJob.release();
    return std::optional<OTAStartRefusal>(std::move(r));
  };
  if (config && config->app.debug) verbose = true;
  auto pkg = fetchHubOTAPackage(hubCall, config.get(), verbose);
  if (!pkg) return refuse({.message = pkg.error().message});
  std::error_code ec;
  fs::path root = fs::current_path(ec);
  if (ec) return refuse({.message = ec.message()});
  if (!otaAllowedBasename(pkg->Filename + ".part") && !otaAllowedBasename(pkg->Filename)) {
    return refuse({.message = "文件名校验失败"});
  }
  if (auto existing = otaFindExistingCompleteZip(root, pkg->Filename)) {
    if (!overwrite) {
      return refuse({.message = (existing->version.empty() ? "?" : existing->version) + " 版本已存在",
                     .packageExists = true,
                     .existingFile = existing->filename,
                     .existingVersion = existing->version});
    }
    if (auto st = otaRemoveForOverwrite(root, pkg->Filename, existing->filename); !st) {
      return refuse({.message = "无法删除旧升级包：" + st.error().message});
    }
  }
  // A cancel that came while the hub was asked stops the job before it shows as running.
  otaJob.update(
      [&](OTADownloadStatus& s) {
        s = OTADownloadStatus{.state = "running", .filename = pkg->Filename, .total = pkg->Size};
      },
      cancelled.get());
  // The thread outlives this call, so it keeps shared ownership of the flag, places and
  // configuration and copies of the rest.
  std::thread([cancelled, places = places.shared_from_this(), config = std::move(config), root, pkg = *pkg, verbose] {
    runOTADownload(cancelled, *places, config.get(), root, pkg, verbose);
    otaJob.release();
  }).detach();
  return std::nullopt;
}

// Only a running state turns into paused, so a finished or failed result stays visible. The
// partial file is kept for the next start to resume.
void CancelOTADownload() {
  otaJob.cancel();
  otaJob.update([](OTADownloadStatus& s) {
    if (s.state != "running") return;
    s.state = "paused";
    s.error = "已取消";
  });
}

void DismissOTADownloadStatus() { otaJob.dismiss(); }

OTADownloadStatus otaStatusSnapshot() {
  OTADownloadStatus s = otaJob.snapshot();
  // Filled in on the copy alone; the stored state stays empty.
  if (s.state.empty()) s.state = "idle";
  return s;
}

// This value and the size cap are plain variables that the download thread reads, so set them
// while no download runs.
void SetOTARetryPauseUnitForTesting(std::chrono::milliseconds unit) { pauseUnit = unit; }
void SetOTAMaxPackageBytesForTesting(std::uint64_t bytes) { maxPackageBytes = bytes; }

void waitForOTAJob() { otaJob.waitIdle(); }

void ResetOTAStateForTesting() { otaJob.forget(); }

}  // namespace vt::services
