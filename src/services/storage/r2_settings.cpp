/*
 * Works out the object-store settings from the config file and the database, and keeps one
 * complete copy for the process. A lookup first tries the cache, then merges afresh and publishes
 * the result, which also rewrites or removes the state file. cacheMutex guards the cached record
 * and its flag: readers share it, and publishing needs it exclusively.
 */
#include "services/storage/r2_settings.h"

#include <unistd.h>

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "core/chrome/state_file.h"
#include "core/settings/site_settings.h"
#include "platform/base/json_encode.h"
#include "platform/base/log.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

namespace {

std::shared_mutex cacheMutex;
std::shared_ptr<const R2Config> cached;  // guarded by cacheMutex
// Starts false, so the first lookup that finds nothing still publishes once and removes a file
// left by an earlier run.
bool stateFileRemoved = false;           // guarded by cacheMutex: "none" was published last

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

void defaultIfNotPositive(int64_t& value, int64_t fallback) {
  if (value <= 0) value = fallback;
}

// Caller holds cacheMutex exclusively. State-file failures are only logged: the cached record counts.
std::optional<R2Config> publishLocked(std::optional<R2Config> merged) {
  stateFileRemoved = !merged;
  if (!merged) {
    cached.reset();
    ::unlink(kR2RuntimeFile);
    return std::nullopt;
  }
  // The record is const once published, and a change replaces it whole.
  cached = std::make_shared<const R2Config>(*merged);
  logIfFailed(persistR2RuntimeJSON(kR2RuntimeFile, *merged), "[r2] runtime state file");
  return merged;
}

// The settings with the region and limit defaults filled in; none while incomplete.
std::optional<R2Config> completedR2Settings(R2Config merged) {
  // A blank region never makes the settings incomplete, since it gets a default and the check
  // below does not look at it.
  if (blank(merged.region)) merged.region = "auto";
  if (!r2CredentialsReady(merged)) return std::nullopt;
  defaultIfNotPositive(merged.presignSeconds, kDefaultPresignSeconds);
  defaultIfNotPositive(merged.maxScreenshotMB, kDefaultMaxScreenshotMB);
  defaultIfNotPositive(merged.maxVideoMB, kDefaultMaxVideoMB);
  defaultIfNotPositive(merged.maxArchiveMB, kDefaultMaxArchiveMB);
  return merged;
}

}  // namespace

bool r2CredentialsReady(const std::optional<R2Config>& settings) {
  return settings && !blank(settings->endpoint) && !blank(settings->accessKeyID) && !blank(settings->secretAccessKey) &&
         !blank(settings->bucket);
}

std::optional<R2Config> mergeR2FromDBAndConfig(SqlRunner& db, const Config* config) {
  if (!config) return std::nullopt;
  // Works on a copy, so the overrides below never touch the loaded configuration.
  R2Config merged = config->r2.value_or(R2Config{});
  const std::pair<const char*, std::string*> overrides[] = {
      {"r2_endpoint", &merged.endpoint},
      {"r2_bucket", &merged.bucket},
      {"r2_access_key", &merged.accessKeyID},
      {"r2_secret_key", &merged.secretAccessKey},
  };
  for (const auto& [key, field] : overrides) {
    std::string value = siteConfigString(db, key, "");  // trimmed; "" when missing or failing
    // An empty answer leaves the file's value, so a failed query cannot wipe a setting.
    if (!value.empty()) *field = std::move(value);
  }
  return completedR2Settings(std::move(merged));
}

std::optional<R2Config> r2FromConfigFile(const Config* config) {
  if (!config) return std::nullopt;
  return completedR2Settings(config->r2.value_or(R2Config{}));
}

// Checks the cache twice, once under the shared lock and again under the exclusive one, because
// the merge between them runs its queries without holding cacheMutex.
std::optional<R2Config> effectiveR2Config(SqlRunner& db, const Config* config) {
  bool noneShown = false;
  {
    std::shared_lock lock(cacheMutex);
    if (cached && r2CredentialsReady(*cached)) return *cached;
    noneShown = stateFileRemoved;
  }
  std::optional<R2Config> merged = mergeR2FromDBAndConfig(db, config);
  // A site without an object store asks on every page: while the answer stays "none" there is
  // nothing to publish, and no writer's lock to take.
  if (!merged && noneShown) return std::nullopt;
  std::unique_lock lock(cacheMutex);
  // Another thread may have published while this one was merging; its settings win and this merge
  // is dropped.
  if (cached && r2CredentialsReady(*cached)) return *cached;
  return publishLocked(std::move(merged));
}

std::optional<R2Config> cachedR2Config() {
  std::shared_lock lock(cacheMutex);
  if (cached) return *cached;
  return std::nullopt;
}

// Replaces the cache without looking at what it holds, unlike effectiveR2Config, which keeps
// complete settings.
void SyncR2RuntimeCache(std::optional<R2Config> merged) {
  std::unique_lock lock(cacheMutex);
  publishLocked(std::move(merged));
}

Status persistR2RuntimeJSON(const std::string& path, const R2Config& settings) {
  std::string json = indentJSON(encodeJSONObject({
      {"account_id", settings.accountID},
      {"access_key_id", settings.accessKeyID},
      {"secret_access_key", ""},  // the secret never leaves the process
      {"bucket", settings.bucket},
      {"endpoint", settings.endpoint},
      {"region", settings.region},
      {"public_url", settings.publicURL},
      {"key_prefix", settings.keyPrefix},
      {"presign_seconds", settings.presignSeconds},
      {"max_screenshot_mb", settings.maxScreenshotMB},
      {"max_video_mb", settings.maxVideoMB},
      {"max_archive_mb", settings.maxArchiveMB},
  }));
  // Mode 0600 limits the file to its owner, as it still names the access key id.
  return writeStateFile(path, json, 0600);
}

}  // namespace vt::services
