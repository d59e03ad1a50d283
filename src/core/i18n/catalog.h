#pragma once
// Language packs: discovery, loading with the merge order, the published catalog set and lookup.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace vt::core {

// Pack directories present on disk now: the fallback locale first, then zh-cn, then the rest in
// byte order.
std::vector<std::string> SupportedLocales();

// Sets the fallback locale from the brand default, loads every supported pack and publishes the
// catalog set. A failure of the fallback's pack is an error; other packs that fail are left out.
Status InitLocales();

// Whether a catalog for exactly this code is loaded.
bool LocaleAvailable(std::string_view code);
// The code of the only loaded catalog, or empty when none or several are loaded.
std::string soleLoadedLocale();

// Text of key in an explicit locale (normalised; empty means the fallback locale). Never fails:
// a key without a text comes back unchanged.
std::string TLocale(std::string_view code, std::string_view key);
// As TLocale for a code that is already canonical (the request's bound locale).
std::string translateIn(const std::string& code, std::string_view key);

// The .json files of a pack in merge order: top common.json, then top footer.json and
// install.json, then every other file, each group by relative path.
Result<std::vector<std::filesystem::path>> collectLocaleJSONPaths(const std::filesystem::path& packDir);

}  // namespace vt::core
