#pragma once
// The effective object-store settings: the r2 section of config.json overridden by the
// non-blank site settings r2_endpoint, r2_bucket, r2_access_key and r2_secret_key, with the
// region and limit defaults filled in. Cached for the process once complete.
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::services {

// Operators' mirror of the cached settings, relative to the project root; never holds the secret.
inline constexpr const char* kR2RuntimeFile = "cache/r2_runtime.json";

inline constexpr int64_t kDefaultPresignSeconds = 900;
inline constexpr int64_t kDefaultMaxScreenshotMB = 15;
inline constexpr int64_t kDefaultMaxVideoMB = 500;
inline constexpr int64_t kDefaultMaxArchiveMB = 500;

// Endpoint, access key id, secret access key and bucket all non-blank after trimming.
bool r2CredentialsReady(const std::optional<core::R2Config>& settings);

// The merge alone, touching no process state; none without a configuration or when the result
// is incomplete.
std::optional<core::R2Config> mergeR2FromDBAndConfig(db::SqlRunner& db, const core::Config* config);
// The file's section alone, completed the same way: what a site without a database yet (the
// install wizard) would use.
std::optional<core::R2Config> r2FromConfigFile(const core::Config* config);

// A private copy of the cached settings; while nothing complete is cached, merges afresh at every
// call (publishing and mirroring settings once they are complete).
std::optional<core::R2Config> effectiveR2Config(db::SqlRunner& db, const core::Config* config);

// A copy of the cached settings without merging afresh: none until a lookup or the start-up sync
// found complete settings. For callers on every request, which must not query the database.
std::optional<core::R2Config> cachedR2Config();

// Start-up: replaces the cached settings with a merge made now (none clears the cache), then
// rewrites or removes the state file.
void SyncR2RuntimeCache(std::optional<core::R2Config> merged);

// Writes the settings as two-space indented JSON with the secret key blanked, mode 0600,
// through path + ".tmp" and a rename.
Status persistR2RuntimeJSON(const std::string& path, const core::R2Config& settings);

}  // namespace vt::services
