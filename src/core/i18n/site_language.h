#pragma once
// The site's default language, the flag that lets visitors switch, and the pack list of the
// back-office settings screen.
#include <string>
#include <string_view>
#include <vector>

namespace vt::core {

// Stores the normalised code when its pack is loaded, else empty.
void SetSiteLanguageDefault(std::string_view code);
// The stored code when loaded; else the brand's default locale when loaded; else the fallback.
std::string GetSiteLanguageDefault();

// True from process start until start-up applies the stored setting.
void SetLanguageSwitchAllowed(bool allowed);
bool LanguageSwitchAllowed();

// Stores the best loaded locale for code (the current default, the fallback or the first loaded
// pack standing in) and returns it.
std::string ApplySiteLanguage(std::string_view code);

struct LanguagePackInfo {
  std::string Code;
  std::string NativeName;
  std::string FlagIconURL;  // may be empty
  bool Active = false;      // the default language (or the code the screen asked about)
};

std::string LanguagePackNativeName(std::string_view code);
std::string LangPackFlagIconURL(std::string_view code);
// One row per loaded supported pack; the active code is active, or the site default when blank.
std::vector<LanguagePackInfo> ListLanguagePackInfos(std::string_view active);

}  // namespace vt::core
