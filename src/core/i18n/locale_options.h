#pragma once
// Entries of the language switcher, computed from the directory listing and the loaded catalogs.
#include <string>
#include <string_view>
#include <vector>

namespace vt::core {

struct LocaleOption {
  std::string Code;      // JSON "code"
  std::string LabelKey;  // JSON "labelKey": message key of the language's label
  std::string FlagURL;   // JSON "flag": empty when the pack has no flag image
};

// One option per supported locale that is loaded, in display order.
std::vector<LocaleOption> AvailableLocaleOptions();

// "lang_en", "lang_zh_cn", else "lang_" + code with "-" as "_".
std::string localeLabelKey(std::string_view code);
// "/language/<code>/<file>" of the pack's flag image, or empty.
std::string localeFlagURL(std::string_view code);

}  // namespace vt::core
