#pragma once
// Site settings edited in the back office: rows of vt_config, read through the in-memory
// snapshot of site_settings_snapshot.h.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sql_runner.h"

namespace vt::core {

// The trimmed value; the default only when the query fails or the key has no row (a NULL or
// blank value reads as "").
std::string siteConfigString(db::SqlRunner& db, std::string_view key, std::string_view fallback);
// 1/true/yes/on and 0/false/no/off in any case; blank or any other text gives the default.
bool siteConfigBool(db::SqlRunner& db, std::string_view key, bool fallback);
// A 32-bit integer; blank or out of the 32-bit range gives the default, text that is not a
// decimal integer reads as 0.
int32_t siteConfigInt(db::SqlRunner& db, std::string_view key, int32_t fallback);

// Inserts the key, or changes only its value and time when it exists (type and description
// stay as first written). A blank key: nothing happens.
Status upsertSiteConfig(db::SqlRunner& db, std::string_view key, std::string_view value, std::string_view type,
                        std::string_view description);

// The object store's public base URL without trailing "/": the setting r2_public_base when
// set, else the configuration's r2.public_url (pass "" when the r2 section is absent).
std::string effectiveR2PublicURL(db::SqlRunner& db, std::string_view configPublicURL);

// The site-language settings as stored: language_default ("" keeps the build's default
// locale) and language_allow_switch (true unless it reads as a false flag).
struct SiteLanguageSettings {
  std::string locale;
  bool allowSwitch = true;
};
SiteLanguageSettings readSiteLanguageSettings(db::SqlRunner& db, std::string_view defaultLocale);

}  // namespace vt::core
