/*
 * Maps stored setting rows to fields of the app configuration through two tables, which the
 * reading, saving and start-up copying code all walk, so an entry added there takes part in all
 * three. Reading lays the stored values over a copy of the file's configuration and keeps the
 * result until either source is replaced. Saving and copying both turn fields into text rows first
 * and then write them one by one.
 */
#include "core/settings/page_settings.h"

#include <atomic>
#include <ctime>

#include "core/config/logo_fields.h"
#include "core/settings/site_settings_snapshot.h"
#include "db/convert.h"
#include "db/kept/kept_values.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "stores/settings/setting_reads.h"
#include "stores/settings/setting_writes.h"

namespace vt::core {

using namespace db;

namespace {

// The member pointer is applied as app.*f.member, so one loop can read or write any listed field;
// group selects the rows of a partial save.
struct TextField {
  const char* key;
  std::string AppConfig::*member;
  PageSettings group;
};
// Numbers are stored as decimal text and parsed back with clamping.
struct NumberField {
  const char* key;
  int64_t AppConfig::*member;
  PageSettings group;
};

constexpr TextField kTexts[] = {
    {"site_name", &AppConfig::name, PageSettings::Texts},
    {"site_keywords", &AppConfig::keywords, PageSettings::Texts},
    {"site_description", &AppConfig::description, PageSettings::Texts},
    {"logo_type", &AppConfig::logoType, PageSettings::Logos},
    {"logo", &AppConfig::logo, PageSettings::Logos},
    {"logo_icon", &AppConfig::logoIcon, PageSettings::Logos},
    {"logo_icon_color", &AppConfig::logoIconColor, PageSettings::Logos},
    {"logo_icon_shape", &AppConfig::logoIconShape, PageSettings::Logos},
    {"logo_text_color", &AppConfig::logoTextColor, PageSettings::Logos},
    {"user_logo_type", &AppConfig::userLogoType, PageSettings::Logos},
    {"user_logo", &AppConfig::userLogo, PageSettings::Logos},
    {"user_logo_icon", &AppConfig::userLogoIcon, PageSettings::Logos},
    {"user_logo_icon_color", &AppConfig::userLogoIconColor, PageSettings::Logos},
    {"user_logo_icon_shape", &AppConfig::userLogoIconShape, PageSettings::Logos},
    {"user_logo_text_color", &AppConfig::userLogoTextColor, PageSettings::Logos},
    {"favicon_url", &AppConfig::faviconURL, PageSettings::Favicon},
};
constexpr NumberField kNumbers[] = {
    {"logo_icon_size", &AppConfig::logoIconSize, PageSettings::Logos},
    {"logo_font_size", &AppConfig::logoFontSize, PageSettings::Logos},
    {"user_logo_icon_size", &AppConfig::userLogoIconSize, PageSettings::Logos},
    {"user_logo_font_size", &AppConfig::userLogoFontSize, PageSettings::Logos},
    {"favicon_revision", &AppConfig::faviconRevision, PageSettings::Favicon},
};

int64_t unixNow() { return static_cast<int64_t>(std::time(nullptr)); }

// Set once the file's page settings were copied: later starts leave the stored ones alone.
constexpr const char* kPageSettingsCopiedKey = "page_settings_from_file";

// Whether any page setting is stored (the common case once a site saved its settings once).
bool anyStored(const SiteSettingValues& values) {
  // The copy marker's key is in neither table, so a database holding only that row still counts as
  // having no page settings.
  for (const TextField& f : kTexts) {
    if (values.contains(f.key)) return true;
  }
  for (const NumberField& f : kNumbers) {
    if (values.contains(f.key)) return true;
  }
  return false;
}

std::shared_ptr<const Config> overlaid(const Config& file, const SiteSettingValues& values) {
  // The file's snapshot is shared and const, so the changes go into a copy.
  auto out = std::make_shared<Config>(file);
  for (const TextField& f : kTexts) {
    // Presence decides, not content: a stored blank replaces the file's value, so a cleared
    // description stays cleared.
    if (auto it = values.find(f.key); it != values.end()) out->app.*f.member = utf8::trimmedCopy(it->second);
  }
  for (const NumberField& f : kNumbers) {
    if (auto it = values.find(f.key); it != values.end())
      out->app.*f.member = parseInt64Clamped(utf8::trimSpace(it->second));
  }
  // Must follow both loops, because the logo fields may by now be a mix of stored and file values.
  NormalizeAppLogoFields(out->app);
  return out;
}

// The last configuration made, with the file snapshot and settings it was made from.
struct MadeConfig {
  // Holding both sources keeps them alive, so their addresses cannot be reused by newer objects
  // while withPageSettings compares pointers.
  std::shared_ptr<const Config> file;
  std::shared_ptr<const SiteSettingValues> values;
  std::shared_ptr<const Config> config;
};
// The record is immutable and swapped as a whole, so a thread loading it cannot pair one file's
// configuration with another's settings.
struct KeptPageConfig {
  explicit KeptPageConfig(KeptValues&) {}
  std::atomic<std::shared_ptr<const MadeConfig>> made;
};

}  // namespace

std::shared_ptr<const Config> withPageSettings(SqlRunner& db, std::shared_ptr<const Config> file) {
  if (!file) return file;
  auto values = siteSettingValues(db);
  if (!values) {
    logf("[settings] page settings: %s", values.error().message.c_str());
    return file;
  }
  if (!anyStored(**values)) return file;
  KeptPageConfig* kept = keptOf<KeptPageConfig>(db);
  if (!kept) return overlaid(*file, **values);
  std::shared_ptr<const MadeConfig> made = kept->made.load();
  // Compares identity, not content: a new snapshot object causes a rebuild even when its values
  // are equal.
  if (made && made->file == file && made->values == *values) return made->config;
  made = std::make_shared<const MadeConfig>(MadeConfig{file, *values, overlaid(*file, **values)});
  // Two threads may both miss and build; each returns its own equivalent result, and the later
  // store is the one kept.
  kept->made.store(made);
  return made->config;
}

std::vector<PageSettingRow> pageSettingRows(const AppConfig& app, PageSettings which) {
  std::vector<PageSettingRow> rows;
  for (const TextField& f : kTexts) {
    if (f.group == which) rows.push_back({f.key, app.*f.member, "string"});
  }
  for (const NumberField& f : kNumbers) {
    if (f.group == which) rows.push_back({f.key, std::to_string(app.*f.member), "number"});
  }
  return rows;
}

// Stops at the first failed write. No transaction is opened here, so whether the earlier rows stay
// depends on the one the caller holds, if any.
Status savePageSettings(SqlRunner& db, const AppConfig& app, PageSettings which) {
  const int64_t now = unixNow();
  for (const PageSettingRow& row : pageSettingRows(app, which)) {
    if (auto st = stores::upsertSettingValueAndType(db, row.key, row.value, row.type, now); !st) return st;
  }
  return {};
}

Status copyPageSettingsFromFile(SqlRunner& db, const Config& file) {
  auto done = stores::readSettingValue(db, kPageSettingsCopiedKey);
  if (!done) return std::unexpected(done.error());
  if (*done) return {};
  const int64_t now = unixNow();
  int copied = 0;
  for (PageSettings which : {PageSettings::Texts, PageSettings::Logos, PageSettings::Favicon}) {
    for (const PageSettingRow& row : pageSettingRows(file.app, which)) {
      // Numbers arrive as text, so an unset size of 0 is "0" and skipped, while 32 is copied as
      // "32". A text field holding just "0" is skipped too.
      if (utf8::trimSpace(row.value).empty() || row.value == "0") continue;
      // The file was the truth: a row the settings screen kept beside it (the site name's may
      // be blank) gives way.
      if (auto st = stores::upsertSettingValueAndType(db, row.key, row.value, row.type, now); !st) return st;
      ++copied;
    }
  }
  // The marker goes last: a failed copy returns before it, so the next start repeats the whole
  // copy. It is written even when nothing was copied, or a later start could overwrite settings
  // saved since.
  auto marked = stores::insertSettingIfMissing(db, kPageSettingsCopiedKey, "1", "boolean", now);
  if (!marked) return std::unexpected(marked.error());
  logf("[settings] %d page settings copied from config.json into the database", copied);
  return {};
}

}  // namespace vt::core
