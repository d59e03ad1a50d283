/*
 * Copies older site settings into blank app fields at start-up. Blank fields are found in the
 * given configuration and only those are looked up; the values are then written through
 * UpdateAndSave.
 */
#include "sitesettings/seo_migration.h"

#include <string>

#include "core/config/config_store.h"
#include "core/settings/site_settings.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"

namespace vt::sitesettings {

using namespace vt::db;
using namespace vt::core;

namespace {

bool blank(const std::string& s) { return utf8::trimSpace(s).empty(); }

}  // namespace

void MigrateSiteSEOToAppConfig(SqlRunner* db, const Config* config) {
  if (!db || !config) return;
  struct Field {
    std::string AppConfig::*member;
    const char* key;
    std::string stored;
  };
  Field fields[] = {{&AppConfig::name, "site_name", ""},
                    {&AppConfig::keywords, "site_keywords", ""},
                    {&AppConfig::description, "site_description", ""}};
  bool found = false;
  for (Field& f : fields) {
    if (!blank(config->app.*f.member)) continue;
    f.stored = siteConfigString(db, f.key, "");
    found = found || !f.stored.empty();
  }
  // With nothing to copy the configuration is not saved, so an ordinary start does not rewrite it.
  if (!found) return;
  auto st = UpdateAndSave([&](Config& c) -> Status {
    for (const Field& f : fields) {
      // Blankness is tested again on the configuration being saved, so a value already set there
      // wins over the older one.
      if (blank(c.app.*f.member) && !f.stored.empty()) c.app.*f.member = f.stored;
    }
    return {};
  });
  if (!st) logf("[seo] migrate vt_config → app.* failed: %s", st.error().message.c_str());
}

}  // namespace vt::sitesettings
