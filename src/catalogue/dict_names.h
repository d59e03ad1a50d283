#pragma once
// Names of dictionary rows (categories, languages, databases) in the visitor's language.
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/value.h"
#include "stores/dicts/dict_choices.h"

namespace vt::catalogue {

// The trimmed name_en for an English locale when it is not blank, else the trimmed name_zh.
std::string dictDisplayName(const stores::DictNames& names, std::string_view locale);
std::string dictDisplayName(const stores::DictEntry& entry, std::string_view locale);

}  // namespace vt::catalogue
