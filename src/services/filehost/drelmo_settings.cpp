/*
 * Gathers the site settings for the file host into one configuration, or gives none when the
 * address or the key is missing.
 */
#include "services/filehost/drelmo_settings.h"

#include "core/settings/site_settings.h"
#include "services/filehost/drelmo_links.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

std::optional<DrelmoRuntimeConfig> effectiveDrelmoConfig(SqlRunner& db) {
  DrelmoRuntimeConfig cfg;
  cfg.BaseURL = drelmoTrimBase(siteConfigString(db, "drelmo_api_base", ""));
  cfg.APIKey = siteConfigString(db, "drelmo_api_key", "");
  // The base is tested after trimming, so a lone "/" also counts as empty.
  if (cfg.BaseURL.empty() || cfg.APIKey.empty()) return std::nullopt;
  cfg.FolderID = siteConfigInt(db, "drelmo_folder_id", 0);
  const int32_t maxBytes = siteConfigInt(db, "drelmo_max_file_bytes", static_cast<int32_t>(kDrelmoDefaultMaxBytes));
  cfg.MaxBytes = maxBytes < 1 ? kDrelmoDefaultMaxBytes : maxBytes;
  return cfg;
}

}  // namespace vt::services
