#pragma once
// Locale codes: the language directory, the fallback locale, normalising user-supplied codes and
// the HTML lang attribute.
#include <filesystem>
#include <string>
#include <string_view>

namespace vt::core {

// The directory holding one pack directory per locale code; "language" (relative) until start-up
// sets it to the one under the project root.
void SetLanguageDir(std::filesystem::path dir);
std::filesystem::path LanguageDir();

// The locale that answers keys missing elsewhere and serves all work outside a request.
std::string FallbackLocale();
// Set once by InitLocales, before the packs load.
void setFallbackLocale(std::string code);

// Canonical code for a user-supplied locale text, or empty when it names no pack.
std::string NormalizeLocale(std::string_view code);
// Value of the lang attribute of a page's root element.
std::string HTMLLangAttr(std::string_view code);

// True when the pack directory holds common.json or any .json file below it.
bool localeDirHasJSON(const std::filesystem::path& dir);
// ".json"/".svg" extension test without regard to case.
bool hasExtensionNoCase(const std::filesystem::path& file, std::string_view lowerExt);

}  // namespace vt::core
