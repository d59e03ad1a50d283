/*
 * Reads stored site settings as text, flags or numbers with a fallback, and writes single ones.
 * The typed readers go through siteConfigString and so share its trimming, and a failed read looks
 * the same to callers as a missing row.
 */
#include "core/settings/site_settings.h"

#include <ctime>
#include <limits>

#include "core/settings/site_settings_snapshot.h"
#include "db/convert.h"
#include "platform/base/ascii.h"
#include "stores/settings/setting_writes.h"

namespace vt::core {

using namespace db;

namespace {

std::string withoutTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string siteConfigString(SqlRunner& db, std::string_view key, std::string_view fallback) {
  auto stored = storedSiteSetting(db, key);
  // Only a failed read or a missing row gives the fallback; a stored blank comes back as an empty
  // string.
  if (!stored || !*stored) return std::string(fallback);
  return utf8::trimmedCopy(**stored);
}

bool siteConfigBool(SqlRunner& db, std::string_view key, bool fallback) {
  // " Yes " becomes "yes" and reads as true; blank or unknown words such as "2" give the fallback.
  std::string v = lowerAscii(siteConfigString(db, key, ""));
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  return fallback;
}

int32_t siteConfigInt(SqlRunner& db, std::string_view key, int32_t fallback) {
  std::string v = siteConfigString(db, key, "");
  if (v.empty()) return fallback;
  int64_t n = toInt64(Value(v));
  // The range is checked before narrowing, so 3000000000 gives the fallback instead of wrapping to
  // a negative number.
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return fallback;
  return static_cast<int32_t>(n);
}

Status upsertSiteConfig(SqlRunner& db, std::string_view key, std::string_view value, std::string_view type,
                        std::string_view description) {
  // A blank key writes nothing and still reports success.
  if (utf8::trimSpace(key).empty()) return {};
  return stores::upsertSettingValue(db, key, value, type, description, static_cast<int64_t>(std::time(nullptr)));
}

std::string effectiveR2PublicURL(SqlRunner& db, std::string_view configPublicURL) {
  std::string fromSettings = siteConfigString(db, "r2_public_base", "");
  if (!fromSettings.empty()) return withoutTrailingSlashes(std::move(fromSettings));
  return withoutTrailingSlashes(utf8::trimmedCopy(configPublicURL));
}

SiteLanguageSettings readSiteLanguageSettings(SqlRunner& db, std::string_view defaultLocale) {
  SiteLanguageSettings out{std::string(defaultLocale), true};
  if (std::string locale = siteConfigString(db, "language_default", ""); !locale.empty()) out.locale = locale;
  // Switching stays on unless the stored value reads as false; missing, blank and unrecognised
  // values leave it on.
  if (!siteConfigString(db, "language_allow_switch", "").empty()) {
    out.allowSwitch = siteConfigBool(db, "language_allow_switch", true);
  }
  return out;
}

}  // namespace vt::core
