#include "core/i18n/language_folder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "core/i18n/locale_code.h"
#include "core/i18n/locale_options.h"
#include "platform/base/ascii.h"

namespace vt::core {

namespace fs = std::filesystem;

namespace {

// The modification times that change when a pack is added, removed or gets a file of its own:
// the directory's and each pack directory's.
// File times tick coarsely (a few milliseconds), so a change made just after a scan can keep
// the time the scan saw: a stamp is trusted only once its newest time is a while in the past.
struct Stamp {
  fs::path dir;
  std::vector<std::pair<fs::path, fs::file_time_type>> times;
  bool settled = false;
};
constexpr auto kSettleTime = std::chrono::seconds(2);
// Pages ask many times per request: a settled stamp is looked at again at most this often.
constexpr auto kRecheckInterval = std::chrono::seconds(1);

fs::file_time_type modifiedAt(const fs::path& path) {
  std::error_code ec;
  fs::file_time_type t = fs::last_write_time(path, ec);
  return ec ? fs::file_time_type::min() : t;
}

struct Scan {
  Stamp stamp;
  std::shared_ptr<const LanguageFolder> folder;
};

Scan scan(const fs::path& dir) {
  Scan out;
  out.stamp.dir = dir;
  out.stamp.times.emplace_back(dir, modifiedAt(dir));
  auto folder = std::make_shared<LanguageFolder>();
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  folder->listed = !ec;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeErr;
    if (!it->is_directory(typeErr)) continue;
    const std::string name = it->path().filename().string();
    out.stamp.times.emplace_back(it->path(), modifiedAt(it->path()));
    if (name.empty() || name.front() == '.' || !localeDirHasJSON(it->path())) continue;
    folder->packDirs.insert(name);
    std::string code = lowerAsciiTrimmed(name);
    if (std::find(folder->codes.begin(), folder->codes.end(), code) != folder->codes.end()) continue;
    if (std::string flag = localeFlagURL(code); !flag.empty()) folder->flagURLs.emplace(code, std::move(flag));
    folder->codes.push_back(std::move(code));
  }
  out.folder = std::move(folder);
  const fs::file_time_type settledBefore = fs::file_time_type::clock::now() - kSettleTime;
  out.stamp.settled = std::all_of(out.stamp.times.begin(), out.stamp.times.end(),
                                  [&](const auto& entry) { return entry.second < settledBefore; });
  return out;
}

bool unchanged(const Stamp& stamp, const fs::path& dir) {
  if (!stamp.settled || stamp.dir != dir) return false;
  for (const auto& [path, time] : stamp.times) {
    if (modifiedAt(path) != time) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<const LanguageFolder> languageFolder() {
  static std::shared_mutex mu;
  static std::shared_ptr<const Scan> last;
  static std::atomic<int64_t> checkedAt{0};  // steady-clock ticks of the last look at a settled stamp
  const fs::path dir = LanguageDir();
  std::shared_ptr<const Scan> seen;
  {
    std::shared_lock lock(mu);
    seen = last;
  }
  const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  if (seen && seen->stamp.settled && seen->stamp.dir == dir &&
      now - checkedAt.load(std::memory_order_relaxed) < std::chrono::nanoseconds(kRecheckInterval).count()) {
    return seen->folder;
  }
  if (seen && unchanged(seen->stamp, dir)) {
    checkedAt.store(now, std::memory_order_relaxed);
    return seen->folder;
  }
  std::unique_lock lock(mu);
  if (last == seen) last = std::make_shared<const Scan>(scan(dir));  // else another thread just did
  checkedAt.store(now, std::memory_order_relaxed);
  return last->folder;
}

}  // namespace vt::core
