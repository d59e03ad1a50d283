#include "core/config/config_store.h"

#include "core/config/config_json.h"
#include "core/config/logo_fields.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

constexpr const char* kIPGeoCompletedLog = "info: [ipgeo] config.json 已补全默认 v4/v6 路径";

struct ConfigState {
  std::shared_mutex lock;
  std::shared_ptr<const Config> current;
  std::string path;
};

ConfigState& state() {
  static ConfigState s;
  return s;
}

Error systemError(std::string_view op, const std::string& path) {
  return Error{std::string(op) + " " + path + ": " + std::strerror(errno)};
}

std::string orDefaultPath(std::string_view path) {
  return utf8::trimSpace(path).empty() ? std::string("config.json") : std::string(path);
}

std::string cachedPathOrDefault() {
  std::shared_lock lock(state().lock);
  return orDefaultPath(state().path);
}

Result<std::string> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(systemError("open", path));
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error err = systemError("read", path);
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The file holds database, mail and storage secrets, so it is private to the owner (0600) and
// replaced atomically: readers see the old or the new complete file. Held under the write lock.
Status writeConfigFileLocked(const std::string& path, const Config& config) {
  std::string data = serializeConfig(config);
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(systemError("open", tmp));
  auto abandon = [&](Error err) -> Status {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(err));
  };
  // A leftover temporary file may carry a wider mode than the one given to open.
  if (::fchmod(fd, 0600) != 0) return abandon(systemError("chmod", tmp));
  if (auto st = writeAll(fd, data); !st) return abandon(Error{"write " + tmp + ": " + st.error().message});
  if (::fsync(fd) != 0) return abandon(systemError("sync", tmp));
  if (::close(fd) != 0) {
    Error err = systemError("close", tmp);
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error err{"rename " + tmp + " " + path + ": " + std::strerror(errno)};
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  return {};
}

void applyLoadDefaults(Config& config) {
  if (config.database.charset.empty()) config.database.charset = "utf8mb4";
  if (config.database.collation.empty()) config.database.collation = "utf8mb4_unicode_ci";
  if (config.server.host.empty()) config.server.host = "0.0.0.0";
  if (config.server.port == 0) config.server.port = 8002;
}

// Go-style path cleaning: no "." or ".." steps and no trailing separator.
std::string cleanPath(const std::filesystem::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

Result<std::shared_ptr<const Config>> LoadConfig(std::string_view path) {
  std::string file(path);
  auto text = readWholeFile(file);
  if (!text) return std::unexpected(text.error());
  auto parsed = parseConfigJson(*text);
  if (!parsed) return std::unexpected(parsed.error());
  Config config = std::move(*parsed);
  NormalizeAppLogoFields(config.app);
  applyLoadDefaults(config);
  bool diskComplete = diskIPGeoPathsComplete(file);
  bool filled = EnsureIPGeoDefaults(&config);

  auto snapshot = std::make_shared<const Config>(std::move(config));
  std::unique_lock lock(state().lock);
  state().current = snapshot;
  state().path = file;
  if (filled || !diskComplete) {
    if (auto st = writeConfigFileLocked(file, *snapshot); st)
      logLine(kIPGeoCompletedLog);
    else
      logf("Warning: persist ipgeo defaults on load failed: %s", st.error().message.c_str());
  }
  return snapshot;
}

std::shared_ptr<const Config> GetConfig() {
  std::shared_lock lock(state().lock);
  return state().current;
}

Status UpdateAndSave(const ConfigEdit& edit) {
  std::unique_lock lock(state().lock);
  if (!state().current) return fail("config not loaded");
  Config working = *state().current;
  if (edit) {
    if (auto st = edit(working); !st) return st;
  }
  // Current only once it is on disk, so memory never runs ahead of the file after a failure.
  if (auto st = writeConfigFileLocked(orDefaultPath(state().path), working); !st) return st;
  state().current = std::make_shared<const Config>(std::move(working));
  return {};
}

Status SaveConfig(std::string_view path, const Config* config) {
  if (!config) return fail("config nil");
  std::string file = orDefaultPath(path);
  std::unique_lock lock(state().lock);
  if (auto st = writeConfigFileLocked(file, *config); !st) return st;
  state().current = std::make_shared<const Config>(*config);
  state().path = file;
  return {};
}

std::string ResolveUnderConfigDir(std::string_view path) {
  std::string trimmed(utf8::trimSpace(path));
  if (trimmed.empty()) return trimmed;
  std::error_code ec;
  std::filesystem::path base = std::filesystem::absolute(cachedPathOrDefault(), ec);
  if (ec) return trimmed;
  std::string_view relative = trimmed;
  while (relative.starts_with('/')) relative.remove_prefix(1);
  return cleanPath(base.parent_path() / relative);
}

bool diskIPGeoPathsComplete(std::string_view path) {
  std::string file = utf8::trimSpace(path).empty() ? cachedPathOrDefault() : std::string(path);
  auto text = readWholeFile(file);
  if (!text) return false;
  auto ipgeo = parseIPGeoSection(*text);
  return ipgeo && !utf8::trimSpace(ipgeo->v4XdbPath).empty() && !utf8::trimSpace(ipgeo->v6XdbPath).empty();
}

void PersistIPGeoDefaultsIfNeeded() {
  auto config = GetConfig();
  if (!config) return;
  bool blankInMemory = utf8::trimSpace(config->ipgeo.v4XdbPath).empty() ||
                       utf8::trimSpace(config->ipgeo.v6XdbPath).empty();
  if (!blankInMemory && diskIPGeoPathsComplete("")) return;
  Status st = UpdateAndSave([](Config& c) -> Status {
    EnsureIPGeoDefaults(&c);
    return {};
  });
  if (st)
    logLine(kIPGeoCompletedLog);
  else
    logf("Warning: persist ipgeo defaults failed: %s", st.error().message.c_str());
}

}  // namespace vt
