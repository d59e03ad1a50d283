/*
 * Keeps the process's configuration as one immutable snapshot plus the path it belongs to, both
 * guarded by one reader-writer lock. A load parses the file, normalises and defaults the record,
 * then swaps it in. Readers copy the shared pointer and keep their snapshot however often it is
 * replaced later. Edits and saves hold the write lock across the file write, so file and memory
 * change in the same order. Edits are refused until a load or save has succeeded.
 */
#include "core/config/config_store.h"

#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "core/config/config_check.h"
#include "core/config/config_json.h"
#include "core/config/logo_fields.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/base/whole_file.h"

namespace vt::core {

namespace {

constexpr const char* kIPGeoCompletedLog = "info: [ipgeo] config.json 已补全默认 v4/v6 路径";

struct ConfigState {
  std::shared_mutex lock;
  std::shared_ptr<const Config> current;
  std::string path;
};

ConfigState& configState() {
  static ConfigState s;
  return s;
}

std::string orDefaultPath(std::string_view path) {
  return utf8::trimSpace(path).empty() ? std::string("config.json") : std::string(path);
}

// Takes the shared lock itself, and std::shared_mutex is not recursive, so code already holding
// the lock must use orDefaultPath on the path field instead, as UpdateAndSave does.
std::string cachedPathOrDefault() {
  std::shared_lock lock(configState().lock);
  return orDefaultPath(configState().path);
}

// The file holds database, mail and storage secrets, so it is private to the owner (0600) and
// replaced atomically: readers see the old or the new complete file. Held under the write lock.
Status writeConfigFileLocked(const std::string& path, const Config& config) {
  return replaceFileAtomically(path, serializeConfig(config), 0600);
}

// Empty and 0 mean "not set" here, so a port of 0 in the file becomes 8002.
void applyLoadDefaults(Config& config) {
  if (config.database.charset.empty()) config.database.charset = "utf8mb4";
  if (config.database.collation.empty()) config.database.collation = "utf8mb4_unicode_ci";
  if (config.server.host.empty()) config.server.host = "0.0.0.0";
  if (config.server.port == 0) config.server.port = 8002;
  if (config.server.maxQueueWaitSeconds == 0) config.server.maxQueueWaitSeconds = kDefaultMaxQueueWaitSeconds;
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
  // Must stay ahead of the unique lock below: with a blank path this check takes the shared lock
  // and would block against it.
  bool diskComplete = diskIPGeoPathsComplete(file);
  bool filled = EnsureIPGeoDefaults(&config);
  // A file the start-up check refuses is never rewritten: its owner must see it as written.
  const bool writable = CheckStartConfig(*text, StartMode::Install).has_value();

  auto snapshot = std::make_shared<const Config>(std::move(config));
  std::unique_lock lock(configState().lock);
  // Current before the write, unlike UpdateAndSave: a failed write here is only logged, and the
  // load still succeeds with the completed record in memory.
  configState().current = snapshot;
  configState().path = file;
  if (writable && (filled || !diskComplete)) {
    if (auto st = writeConfigFileLocked(file, *snapshot); st)
      logLine(kIPGeoCompletedLog);
    else
      logf("Warning: persist ipgeo defaults on load failed: %s", st.error().message.c_str());
  }
  return snapshot;
}

std::shared_ptr<const Config> GetConfig() {
  std::shared_lock lock(configState().lock);
  return configState().current;
}

Status UpdateAndSave(const ConfigEdit& edit) {
  std::unique_lock lock(configState().lock);
  if (!configState().current) return fail("config not loaded");
  // Readers may still hold the current snapshot, so the edit works on a copy.
  Config working = *configState().current;
  if (edit) {
    if (auto st = edit(working); !st) return st;
  }
  // Current only once it is on disk, so memory never runs ahead of the file after a failure.
  if (auto st = writeConfigFileLocked(orDefaultPath(configState().path), working); !st) return st;
  configState().current = std::make_shared<const Config>(std::move(working));
  return {};
}

Status SaveConfig(std::string_view path, const Config* config) {
  if (!config) return fail("config nil");
  std::string file = orDefaultPath(path);
  std::unique_lock lock(configState().lock);
  if (auto st = writeConfigFileLocked(file, *config); !st) return st;
  configState().current = std::make_shared<const Config>(*config);
  configState().path = file;
  return {};
}

// Blank input gives empty text, and the trimmed input comes back unchanged when the base cannot be
// made absolute. Leading slashes are dropped because joining an absolute path would discard the
// base: with /srv/app/config.json cached, "/data/a.xdb" gives /srv/app/data/a.xdb.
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
  // An unreadable or unparsable file counts as incomplete, the same as a blank path in it.
  if (!text) return false;
  auto ipgeo = parseIPGeoSection(*text);
  return ipgeo && !utf8::trimSpace(ipgeo->v4XdbPath).empty() && !utf8::trimSpace(ipgeo->v6XdbPath).empty();
}

void PersistIPGeoDefaultsIfNeeded() {
  auto config = GetConfig();
  if (!config) return;
  bool blankInMemory =
      utf8::trimSpace(config->ipgeo.v4XdbPath).empty() || utf8::trimSpace(config->ipgeo.v6XdbPath).empty();
  if (!blankInMemory && diskIPGeoPathsComplete("")) return;
  // The defaults go into a fresh copy taken under the write lock, not into the snapshot tested
  // above, so a save made in between is kept.
  Status st = UpdateAndSave([](Config& c) -> Status {
    EnsureIPGeoDefaults(&c);
    return {};
  });
  if (st)
    logLine(kIPGeoCompletedLog);
  else
    logf("Warning: persist ipgeo defaults failed: %s", st.error().message.c_str());
}

}  // namespace vt::core
