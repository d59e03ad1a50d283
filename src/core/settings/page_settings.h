#pragma once
// The settings a page shows that the back office saves: the site's name, keywords and
// description, the site and user-panel logos, and the favicon. They are rows of vt_config under
// the keys of their config.json fields, so every process on the database shows the same, and
// config.json keeps only what must be known before the database is reachable. Pages read them as
// fields of the configuration's app section: withPageSettings lays the stored rows over the file.
#include <memory>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "db/database.h"

namespace vt::core {

enum class PageSettings {
  Texts,    // site_name, site_keywords, site_description
  Logos,    // logo_* and user_logo_*
  Favicon,  // favicon_url, favicon_revision
};

// The configuration pages see: `file` with each stored page setting in place of its field, the
// logo fields normalised as a load normalises them. Made again only when the file's snapshot or
// the stored settings change; `file` itself when the settings cannot be read (logged).
std::shared_ptr<const Config> withPageSettings(db::SqlRunner& db, std::shared_ptr<const Config> file);

// The rows that hold `which` fields of `app`: key, value and stored type.
struct PageSettingRow {
  std::string key, value, type;
};
std::vector<PageSettingRow> pageSettingRows(const AppConfig& app, PageSettings which);

// Stores `which` fields of `app`, every row (the writes are recorded for every process).
Status savePageSettings(db::SqlRunner& db, const AppConfig& app, PageSettings which);

// Start-up, once per database: stores each page setting that config.json holds (not blank, not
// 0), so a site upgraded from settings kept in the file loses none; a marker row keeps later
// starts from copying the file's (by then stale) values again.
Status copyPageSettingsFromFile(db::SqlRunner& db, const Config& file);

}  // namespace vt::core
