#pragma once
// The file-host settings (site settings drelmo_*), read afresh on every use.
#include <cstdint>
#include <optional>
#include <string>

#include "db/sql_runner.h"

namespace vt::services {

inline constexpr int64_t kDrelmoDefaultMaxBytes = int64_t{32} << 20;

struct DrelmoRuntimeConfig {
  std::string BaseURL;  // trimmed, without trailing "/"
  std::string APIKey;   // trimmed
  int64_t FolderID = 0;
  int64_t MaxBytes = kDrelmoDefaultMaxBytes;  // 1 .. 2^31-1
};

// None while the base URL or the key is blank: the feature is off.
std::optional<DrelmoRuntimeConfig> effectiveDrelmoConfig(db::SqlRunner& db);

}  // namespace vt::services
