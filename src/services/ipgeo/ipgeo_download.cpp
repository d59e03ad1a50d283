/*
 * Runs the background update of the IP database files and keeps a small record of what was
 * installed. StartIpgeoDownload claims the single job slot, asks the hub for a package and starts
 * a detached thread. That thread fetches to a part file, compares the hash, extracts the xdb over
 * the live one, writes the meta record and reloads the lookup. Progress and outcome go through
 * ipgeoJob, which the screen reads by snapshot. The claim has to be given back on each way out:
 * directly before the thread exists, by finishJob afterwards. Failures travel as optional text,
 * where an empty optional means success.
 */
#include "services/ipgeo/ipgeo_download.h"

#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "core/chrome/state_file.h"
#include "core/config/config.h"
#include "core/config/config_store.h"  // PersistIPGeoDefaultsIfNeeded
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/json_encode.h"
#include "platform/base/log.h"
#include "platform/zip/zip_archive.h"
#include "services/hub/download_job.h"
#include "services/hub/package_download.h"
#include "services/hub/package_url_rule.h"
#include "services/ipgeo/ipgeo_lookup.h"
#include "services/ipgeo/searcher_pool.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::services {

using namespace vt::core;
using namespace vt::zip;

namespace fs = std::filesystem;

namespace {

// Relative on purpose: the job joins it to the working directory it reads at its start.
constexpr const char* kDownloadDir = "cache/ipgeo-download";
constexpr const char* kStatusMirror = "cache/ipgeo-download.json";
constexpr const char* kMetaFile = "cache/ipgeo_meta.json";
// Time allowed for the package transfer, 15 minutes; the hub query before it has its own, shorter
// limit.
constexpr auto kPackageTimeout = std::chrono::seconds(900);
constexpr auto kProgressEvery = std::chrono::milliseconds(200);

// Never read back: after a restart the screen starts from an idle record.
DownloadJob ipgeoJob(kStatusMirror);

// Ends the job with its outcome. The final state is written before the claim is released; the
// other way round, a new job could claim the slot and have its fresh status overwritten by this
// old result. On failure the percentage stays where it was.
void finishJob(std::optional<std::string> failure) {
  ipgeoJob.update([&](IpgeoDownloadStatus& s) {
    if (failure) {
      s.state = "error";
      s.error = *failure;
    } else {
      s.state = "done";
      s.percent = 100;
      s.error.clear();
    }
  });
  ipgeoJob.release();
}

// Progress of a running download: a report at most every 200 ms, the percentage capped at 90
// until the install has ended.
class ProgressWriter {
 public:
  // A total below 1 means the transfer gave no usable length, so the size announced by the hub
  // stands in. If that is missing too, total_ stays below 1 and write reports 0 percent.
  void started(std::int64_t total, std::int64_t fallbackTotal) {
    total_ = total >= 1 ? total : fallbackTotal;
    ipgeoJob.update([&](IpgeoDownloadStatus& s) {
      s.total = total_;
      s.received = 0;
      s.percent = 0;
    });
  }
  void write(std::uint64_t received) {
    auto now = std::chrono::steady_clock::now();
    // The first call only sets the baseline for time and bytes. Speed needs two points, and bytes
    // that were there before the first call must not count as speed.
    if (!noted_) {
      noted_ = true;
      lastAt_ = now;
      lastBytes_ = received;
      return;
    }
    // Besides limiting the reports, this keeps the divisor below at 0.2 seconds or more. For
    // example, 500000 bytes in 0.25 s give 2000000 bytes per second.
    if (now - lastAt_ < kProgressEvery) return;
    double seconds = std::chrono::duration<double>(now - lastAt_).count();
    auto speed = static_cast<std::int64_t>(static_cast<double>(received - lastBytes_) / seconds);
    lastAt_ = now;
    lastBytes_ = received;
    int percent = 0;
    if (total_ > 0) {
      // Multiplied before dividing, in 64 bits: at the size limit of 83886080 bytes the product is
      // about 7.5 billion, too much for a 32-bit int. With a total of 1000, 500 bytes give 45 and
      // 5 bytes give 0, which the next line lifts to 1 so that a started transfer is visible.
      percent = static_cast<int>(std::min<std::int64_t>(90, static_cast<std::int64_t>(received) * 90 / total_));
      if (received > 0) percent = std::max(percent, 1);
    }
    ipgeoJob.update([&](IpgeoDownloadStatus& s) {
      s.state = "running";
      s.received = static_cast<std::int64_t>(received);
      s.total = total_;
      s.percent = percent;
      s.speedBps = speed;
    });
  }

 private:
  std::int64_t total_ = 0;
  bool noted_ = false;
  std::chrono::steady_clock::time_point lastAt_;
  std::uint64_t lastBytes_ = 0;
};

// Turns a download error into the text for the screen. File, cancel and range errors carry a
// detail that is shown as it is; a transport error leaves the switch and gets the general prefix.
std::string downloadFailureText(const PackageDownloadError& e) {
  switch (e.kind) {
    case PackageDownloadError::kHttpStatus:
      return strf("下载 HTTP %ld", e.status);
    case PackageDownloadError::kTooLarge:
      return "包体积超过上限";
    case PackageDownloadError::kRefusedURL:
      return "官方下载地址不安全，已拒绝";
    case PackageDownloadError::kFile:
    case PackageDownloadError::kCancelled:
    case PackageDownloadError::kBadRange:
      return e.detail;
    case PackageDownloadError::kTransport:
      break;
  }
  return "下载失败: " + e.detail;
}

// Any kind other than "v6" reads the v4 path, so callers pass a normalized kind. Empty means "use
// the default", which the path resolver fills in.
std::string configuredPath(const Config* config, std::string_view kind) {
  if (!config) return {};
  return kind == "v6" ? config->ipgeo.v6XdbPath : config->ipgeo.v4XdbPath;
}

}  // namespace

Value ipgeoStatusValue(const IpgeoDownloadStatus& s) { return downloadStatusValue(s); }

std::string ipgeoStatusJSON(const IpgeoDownloadStatus& s) { return downloadStatusJSON(s); }

IpgeoDownloadStatus ipgeoStatusSnapshot() { return ipgeoJob.snapshot(); }

std::string ipgeoInstallPath(const Config* config, std::string_view kind) {
  return resolveIPGeoXdbPath(fs::current_path().string(), configuredPath(config, kind),
                             kind == "v6" ? kDefaultIPGeoV6Path : kDefaultIPGeoV4Path);
}

// Does the quick part on the caller's thread, so that a bad kind, a busy slot or a refusal by the
// hub comes back directly as text. Only the transfer and the install run in the background.
std::optional<std::string> StartIpgeoDownload(const net::CallContext& hubCall, OutsideCallPlaces& places,
                                              std::shared_ptr<const Config> config, std::string_view kindIn) {
  std::string kind = normalizeIpgeoKind(kindIn);
  if (kind.empty()) return "kind 无效";
  // Claimed before the hub is asked, so two requests at the same moment cannot both get through.
  // From here on, an early return has to release the claim.
  if (!ipgeoJob.claim()) return "已有 IP 库下载任务进行中";
  auto pkg = fetchHubIpgeoPackage(hubCall, config.get(), kind);
  if (!pkg) {
    ipgeoJob.release();
    return pkg.error().message;
  }
  // The outer result holds, but the inner optional is empty: the hub answered and has no package
  // of this kind.
  if (!*pkg) {
    ipgeoJob.release();
    return "官方暂无登记该类型 IP 库";
  }
  HubIpgeoPackage package = std::move(**pkg);
  ipgeoJob.update([&](IpgeoDownloadStatus& s) {
    // The whole record is replaced, which also clears the error text, byte counts and speed of the
    // previous job.
    s = IpgeoDownloadStatus{.state = "running", .kind = kind, .filename = package.filename, .total = package.sizeBytes};
  });
  // The thread is detached and outlives this call, so it owns what it uses: a shared reference to
  // the places, the configuration and its own copy of the package. Capturing one of the parameters
  // by reference would leave it dangling.
  std::thread([places = places.shared_from_this(), config = std::move(config), package = std::move(package)] {
    finishJob(runIpgeoDownloadAndInstall(*places, config.get(), package));
  }).detach();
  return std::nullopt;
}

void DismissIpgeoDownloadStatus() { ipgeoJob.dismiss(); }

void waitForIpgeoJob() { ipgeoJob.waitIdle(); }

// The body of the job, run on its own thread. The live database is untouched until
// extractIpgeoZipSingleXdb makes its final rename, so a failure before that leaves lookups on the
// old file.
std::optional<std::string> runIpgeoDownloadAndInstall(OutsideCallPlaces& places, const Config* config,
                                                      const HubIpgeoPackage& pkg) {
  std::error_code ec;
  fs::path root = fs::current_path(ec);
  if (ec) return ec.message();
  fs::path dir = root / kDownloadDir;
  fs::create_directories(dir, ec);
  if (ec) return ec.message();

  // Reduced to a base name because it becomes a file in the download directory. A name that is
  // blank or made of dots becomes, for example, "ip2region_v4.zip".
  std::string name = filepathBaseSafe(pkg.filename);
  if (name.empty() || name == "." || name == "..") name = "ip2region_" + pkg.kind + ".zip";
  fs::path zipPath = dir / name;
  fs::path partPath = dir / (name + ".part");
  // A part file left by an interrupted run goes first, so its bytes cannot mix with this download.
  // A failure here is ignored, as the file normally does not exist.
  fs::remove(partPath, ec);

  // The job's own thread: the call is counted and bounded in time, never refused for a request.
  auto call = places.ownThreadCall(OutsideService::Hub, "ipgeo download", kPackageTimeout);
  if (!call) return call.error().message;
  ProgressWriter progress;
  PackageDownload request{
      .context = *call, .url = pkg.packageURL, .path = partPath.string(), .maxBytes = kIpgeoMaxBytes};
  // Both callbacks refer to the local progress object, which is declared before the request and
  // lives until this function returns.
  request.started = [&](long, std::int64_t total) { progress.started(total, pkg.sizeBytes); };
  request.progress = [&](std::uint64_t received) { progress.write(received); };
  auto got = downloadPackage(config, request);
  if (!got) {
    fs::remove(partPath, ec);
    return downloadFailureText(got.error());
  }
  // Compared without regard to letter case, since hex digests are written both ways. The bytes are
  // still under the part name here, so a file with the wrong hash never gets the zip name.
  if (!equalFoldAscii(got->sha256, pkg.sha256)) {
    fs::remove(partPath, ec);
    return "SHA256 校验失败";
  }
  fs::remove(zipPath, ec);
  fs::rename(partPath, zipPath, ec);
  if (ec) {
    fs::remove(partPath, ec);
    return ec.message();
  }
  // The transfer is over but the install is not: 90 is shown until finishJob sets 100. Without a
  // known total, the received size becomes the total.
  ipgeoJob.update([&](IpgeoDownloadStatus& s) {
    s.received = static_cast<std::int64_t>(got->fileBytes);
    if (s.total < 1) s.total = s.received;
    s.percent = 90;
    s.speedBps = 0;
  });

  // Installed where lookups read it, so "done" always means the lookups use the new file.
  std::string kind = pkg.kind == "v6" ? "v6" : "v4";
  std::string target = ipgeoInstallPath(config, kind);
  fs::create_directories(fs::path(target).parent_path(), ec);
  if (ec) return ec.message();
  std::string expected = kind == "v6" ? "ip2region_v6.xdb" : "ip2region_v4.xdb";
  if (auto failure = extractIpgeoZipSingleXdb(zipPath.string(), target, expected)) return failure;
  fs::remove(zipPath, ec);
  // Recorded once the new file is in place and before the reload, so the record matches the disk
  // even when the reload fails.
  saveIpgeoMetaKind(kind, pkg.publishedAt, lowerAscii(pkg.sha256), pkg.filename, downloadNowUnix());

  PersistIPGeoDefaultsIfNeeded();
  // A blank path here is the default that the line above writes down: both resolve alike.
  if (auto st = InitIPGeo(root.string(), configuredPath(config, "v4"), configuredPath(config, "v6"),
                          config && config->app.debug);
      !st) {
    // A failed InitIPGeo keeps the service that was loaded before, while the target path already
    // holds the new file. Hence the text asks for a restart and does not report the install as
    // undone.
    return "已覆盖库文件，但热加载失败，请重启进程: " + st.error().message;
  }
  return std::nullopt;
}

// Extracts the one xdb of the archive to a temporary file, test-loads it and renames it over the
// target. The entry's name is only checked, never used as a path: the output location comes from
// targetPath alone.
std::optional<std::string> extractIpgeoZipSingleXdb(const std::string& zipPath, const std::string& targetPath,
                                                    const std::string& expectedName) {
  auto archive = ZipArchive::open(zipPath);
  if (!archive) return "打开 zip 失败: " + archive.error().message;
  if (archive->entryCount() != 1) return "zip 内须恰好一个文件";
  auto st = archive->entry(0);
  if (!st) return "打开 zip 失败: " + st.error().message;
  const std::string& entryName = st->name;
  if (filepathBaseSafe(entryName) != expectedName) return "zip 内文件名须为 " + expectedName;
  // The base name alone would let "x/../ip2region_v4.xdb" pass, so a name with two dots in a row
  // anywhere is refused as well.
  if (entryName.find("..") != std::string::npos) return "非法路径";
  // An entry that declares no size is refused too, because the final size comparison needs the
  // number.
  if (!st->size || *st->size > kIpgeoMaxBytes) return "xdb 过大";

  auto entry = archive->openEntry(0);
  if (!entry) return "打开 zip 条目失败: " + entry.error().message;
  // Placed beside the target, so the rename at the end stays within one directory and replaces the
  // old file in a single step.
  std::string tmp = targetPath + ".tmp";
  std::FILE* out = std::fopen(tmp.c_str(), "wb");
  if (!out) return "create " + tmp + ": " + std::strerror(errno);
  std::error_code ec;
  // For failures while the output is open: it closes the stream and then deletes the temporary
  // file. After the fclose further down it must not be called, or the stream would be closed
  // twice.
  auto abandon = [&](std::string why) {
    std::fclose(out);
    fs::remove(tmp, ec);
    return std::optional<std::string>(std::move(why));
  };
  std::vector<char> buf(1 << 16);
  std::uint64_t copied = 0;
  while (true) {
    auto got = entry->read(buf);
    if (!got) return abandon("读取 zip 条目失败: " + got.error().message);
    const std::size_t n = *got;
    if (n == 0) break;
    copied += n;
    // The declared size is only a claim by the archive, so the bytes really unpacked are counted
    // and checked before each write.
    if (copied > kIpgeoMaxBytes) return abandon("xdb 过大");
    if (std::fwrite(buf.data(), 1, n, out) != n) {
      return abandon(std::string("write: ") + std::strerror(errno));
    }
  }
  if (copied != *st->size) return abandon("读取 zip 条目失败: size mismatch");
  // fflush hands the buffered bytes to the system and fsync puts them on disk. Without both before
  // the rename, a crash could leave the target name on an incomplete file.
  if (std::fflush(out) != 0 || ::fsync(fileno(out)) != 0) return abandon(std::string("write: ") + std::strerror(errno));
  std::fclose(out);
  // Checked first, then swapped: a file that does not load never replaces the working database.
  const xdb::IpFamily& family = expectedName == "ip2region_v6.xdb" ? xdb::kIPv6 : xdb::kIPv4;
  if (auto loads = xdb::CheckXdbLoads(tmp, family); !loads) {
    fs::remove(tmp, ec);
    return "IP 库文件无法加载: " + loads.error().message;
  }
  fs::rename(tmp, targetPath, ec);
  if (ec) {
    // A second error code, so that the cleanup does not overwrite the reason for the failed rename
    // that is returned below.
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return ec.message();
  }
  return std::nullopt;
}

// Never fails: a file that is missing, unreadable or not a JSON object gives an empty record.
// Within an entry, a member of the wrong type keeps its default, so a text in "published_at" reads
// as 0 and the other members still count.
IpgeoMeta loadIpgeoMeta() {
  IpgeoMeta meta;
  auto text = readStateFile(kMetaFile);
  if (!text) return meta;
  boost::system::error_code ec;
  auto root = boost::json::parse(*text, ec);
  if (ec || !root.is_object()) return meta;
  auto entry = [&](std::string_view key) -> std::optional<IpgeoMetaEntry> {
    auto* v = root.as_object().if_contains(key);
    if (!v || !v->is_object()) return std::nullopt;
    const auto& o = v->as_object();
    IpgeoMetaEntry e;
    if (auto* p = o.if_contains("published_at"); p && p->is_int64()) e.publishedAt = p->as_int64();
    if (auto* p = o.if_contains("sha256"); p && p->is_string()) e.sha256 = p->as_string();
    if (auto* p = o.if_contains("filename"); p && p->is_string()) e.filename = p->as_string();
    if (auto* p = o.if_contains("installed_at"); p && p->is_int64()) e.installedAt = p->as_int64();
    return e;
  };
  meta.v4 = entry("v4");
  meta.v6 = entry("v6");
  return meta;
}

namespace {
Value metaEntryValue(const IpgeoMetaEntry& e) {
  return Map{
      {"published_at", e.publishedAt}, {"sha256", e.sha256}, {"filename", e.filename}, {"installed_at", e.installedAt}};
}
std::string metaEntryJSON(const IpgeoMetaEntry& e) {
  return encodeJSONObject({{"published_at", e.publishedAt},
                           {"sha256", e.sha256},
                           {"filename", e.filename},
                           {"installed_at", e.installedAt}});
}
}  // namespace

// A kind without a record is left out, not set to null, so an empty record becomes an empty map.
Value ipgeoMetaValue(const IpgeoMeta& meta) {
  Map m;
  if (meta.v4) m["v4"] = metaEntryValue(*meta.v4);
  if (meta.v6) m["v6"] = metaEntryValue(*meta.v6);
  return m;
}

// Replaces the entry of one kind and carries the other over by reading the file first. The whole
// file is written again each time.
void saveIpgeoMetaKind(std::string_view kind, std::int64_t publishedAt, std::string_view sha256,
                       std::string_view filename, std::int64_t installedAt) {
  // Held across the read and the write; otherwise two saves could both read the old file, and the
  // later write would drop the entry of the earlier one.
  static std::mutex metaMutex;
  std::lock_guard lock(metaMutex);
  IpgeoMeta meta = loadIpgeoMeta();
  IpgeoMetaEntry e{publishedAt, std::string(sha256), std::string(filename), installedAt};
  (kind == "v6" ? meta.v6 : meta.v4) = e;
  std::string compact = "{";
  if (meta.v4) compact += "\"v4\":" + metaEntryJSON(*meta.v4);
  // The comma depends on v4 being there: with v6 alone the text is {"v6":{...}}.
  if (meta.v6) compact += std::string(meta.v4 ? "," : "") + "\"v6\":" + metaEntryJSON(*meta.v6);
  compact += "}";
  // Only logged: the record is informational here, and the database file is already installed.
  if (auto st = writeStateFile(kMetaFile, indentJSON(compact), 0644); !st) {
    logf("warn: [ipgeo] meta file: %s", st.error().message.c_str());
  }
}

}  // namespace vt::services
