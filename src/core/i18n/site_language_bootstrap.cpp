/*
 * Carries the stored language settings from the database into the in-memory site language state.
 */
#include "core/i18n/site_language_bootstrap.h"

#include "core/brand/brand_texts.h"
#include "core/i18n/site_language.h"
#include "core/settings/site_settings.h"

namespace vt::core {

using namespace db;

void BootstrapSiteLanguage(SqlRunner& db) {
  const SiteLanguageSettings stored = readSiteLanguageSettings(db, GetDefaultLocale());
  // Only loaded packs are accepted, so the catalogs must be loaded before this step.
  ApplySiteLanguage(stored.locale);
  SetLanguageSwitchAllowed(stored.allowSwitch);
}

}  // namespace vt::core
