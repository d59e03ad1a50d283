/*
 * Keeps the process-wide default language and the visitors' switch flag behind one shared mutex,
 * and resolves codes against the loaded packs. ApplySiteLanguage settles on a code and stores it
 * through SetSiteLanguageDefault. GetSiteLanguageDefault checks the stored code again on each
 * read, so a code whose pack is not loaded gives way to the brand's default and then the fallback.
 * The pack list marks its active row from the same default.
 */
#include "core/i18n/site_language.h"

#include <mutex>
#include <shared_mutex>

#include "core/brand/brand_texts.h"
#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/locale_options.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

struct SiteLanguage {
  std::shared_mutex mu;
  std::string defaultCode;
  bool switchAllowed = true;
};

// A function-local static is built on first use and its initialisation is thread-safe, so callers
// do not depend on the order of static initialisation.
SiteLanguage& siteLanguage() {
  static SiteLanguage s;
  return s;
}

// The normalised code when its pack is loaded, else empty.
std::string loadedSiteCode(std::string_view code) {
  std::string c = NormalizeLocale(code);
  return !c.empty() && LocaleAvailable(c) ? c : std::string();
}

}  // namespace

void SetSiteLanguageDefault(std::string_view code) {
  // Resolved before the lock is taken, so no catalog lookup runs under the mutex; an unusable code
  // clears the stored default.
  std::string c = loadedSiteCode(code);
  std::unique_lock lock(siteLanguage().mu);
  siteLanguage().defaultCode = std::move(c);
}

std::string GetSiteLanguageDefault() {
  std::string stored;
  {
    std::shared_lock lock(siteLanguage().mu);
    stored = siteLanguage().defaultCode;
  }
  if (std::string c = loadedSiteCode(stored); !c.empty()) return c;
  if (std::string c = loadedSiteCode(GetDefaultLocale()); !c.empty()) return c;
  return FallbackLocale();
}

void SetLanguageSwitchAllowed(bool allowed) {
  std::unique_lock lock(siteLanguage().mu);
  siteLanguage().switchAllowed = allowed;
}

bool LanguageSwitchAllowed() {
  std::shared_lock lock(siteLanguage().mu);
  return siteLanguage().switchAllowed;
}

std::string ApplySiteLanguage(std::string_view code) {
  std::string c = NormalizeLocale(code);
  // A blank or unknown code keeps the current default instead of resetting it.
  if (c.empty()) c = GetSiteLanguageDefault();
  if (!LocaleAvailable(c)) c = FallbackLocale();
  if (!LocaleAvailable(c)) {
    c.clear();
    // Last resort, in supported order; with no pack loaded c stays empty and is returned so.
    for (const std::string& supported : SupportedLocales()) {
      if (LocaleAvailable(supported)) {
        c = supported;
        break;
      }
    }
  }
  SetSiteLanguageDefault(c);
  return c;
}

std::string LanguagePackNativeName(std::string_view code) {
  const std::string c = NormalizeLocale(code);
  if (c.empty()) return {};
  constexpr std::string_view kLabelKey = "lang.pack.label";
  const std::string label(utf8::trimmedCopy(TLocale(c, kLabelKey)));
  // A lookup that echoes the key means the pack has no label, so the built-in names and finally
  // the code stand in.
  if (!label.empty() && label != kLabelKey) return label;
  if (c == "en") return "English";
  if (c == "zh-cn") return "简体中文";
  return c;
}

std::string LangPackFlagIconURL(std::string_view code) { return localeFlagURL(NormalizeLocale(code)); }

std::vector<LanguagePackInfo> ListLanguagePackInfos(std::string_view active) {
  std::string activeCode = NormalizeLocale(active);
  if (activeCode.empty()) activeCode = GetSiteLanguageDefault();
  std::vector<LanguagePackInfo> rows;
  for (const std::string& code : SupportedLocales()) {
    if (!LocaleAvailable(code)) continue;
    rows.push_back({code, LanguagePackNativeName(code), LangPackFlagIconURL(code), code == activeCode});
  }
  return rows;
}

}  // namespace vt::core
