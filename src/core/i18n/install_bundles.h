#pragma once
// The install wizard's texts: one flat install.json per language folder under the language
// directory, read without the site's language packs (which are not loaded in install mode).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/json_string_map.h"
#include "platform/base/error.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::core {

inline constexpr std::string_view kInstallLangCookie = "vt_install_lang";

using InstallBundle = StringMap;

// A requested language as a folder name: Chinese and English aliases mapped, anything that could
// leave the language directory (a separator, a leading dot, a control byte) made empty.
std::string InstallLangFolder(std::string_view code);

// Folders under the language directory that hold install.json, sorted; empty when unreadable.
std::vector<std::string> ListInstallLanguages();
// Whether the folder (after normalisation) is one of ListInstallLanguages.
bool isInstallLanguage(std::string_view code);

// The wizard's language: the "lang" query value, the cookie, the brand's default locale, the
// first listed language, in that order of the first that is an install language; else "zh-cn".
std::string ResolveInstallLang(const http::Request& req);

// Sets the wizard's one-year language cookie for an install language; otherwise does nothing.
void SetInstallLangCookie(http::Response* res, std::string_view code);

// The bundle of the language, or of the first listed language when it has none; cached per file
// for the life of the process.
Result<std::shared_ptr<const InstallBundle>> LoadInstallBundle(std::string_view code);

// The trimmed text of key, or fallback when the bundle or a non-blank text is missing.
std::string InstallTr(std::string_view code, std::string_view key, std::string_view fallback);

// The product agreement shown for the language (the build's variant first, English by folder).
std::string InstallAgreementPath(std::string_view code);

}  // namespace vt::core
