/*
 * Keeps the process-wide language directory and fallback code behind one lock and turns loosely
 * written locale codes into canonical ones. The getters return copies, so no caller holds the lock
 * while it uses the value. NormalizeLocale trims and lower-cases, tries the alias table, then asks
 * languageFolder whether a pack of that name exists; HTMLLangAttr builds on its result.
 */
#include "core/i18n/locale_code.h"

#include <array>
#include <mutex>
#include <shared_mutex>

#include "core/i18n/language_folder.h"
#include "platform/base/ascii.h"

namespace vt::core {

namespace fs = std::filesystem;

namespace {

struct LocaleSettings {
  std::shared_mutex mu;
  fs::path languageDir = "language";
  std::string fallback = "en";
};

LocaleSettings& settings() {
  static LocaleSettings s;
  return s;
}

struct Alias {
  std::string_view from;
  std::string_view to;
};
// Alias results are returned without asking for a pack, so en and zh-cn normalise even when no
// pack is present.
constexpr std::array<Alias, 12> kAliases{{
    {"cn", "zh-cn"},
    {"zh", "zh-cn"},
    {"zh-cn", "zh-cn"},
    {"zh_cn", "zh-cn"},
    {"zh-hk", "zh-cn"},
    {"zh-tw", "zh-cn"},
    {"zh-hans", "zh-cn"},
    {"zh-hant", "zh-cn"},
    {"en", "en"},
    {"en-gb", "en"},
    {"en-us", "en"},
    {"en_us", "en"},
}};

// Codes become path components and cookie values, so anything that could step outside the
// language directory or break a header is refused before the file system is asked.
bool mayNamePackDir(std::string_view code) {
  if (code.empty() || code.front() == '.') return false;
  for (unsigned char c : code) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

void SetLanguageDir(fs::path dir) {
  std::unique_lock lock(settings().mu);
  settings().languageDir = std::move(dir);
}

fs::path LanguageDir() {
  std::shared_lock lock(settings().mu);
  return settings().languageDir;
}

std::string FallbackLocale() {
  std::shared_lock lock(settings().mu);
  return settings().fallback;
}

void setFallbackLocale(std::string code) {
  std::unique_lock lock(settings().mu);
  settings().fallback = std::move(code);
}

bool hasExtensionNoCase(const fs::path& file, std::string_view lowerExt) {
  return lowerAscii(file.extension().string()) == lowerExt;
}

bool localeDirHasJSON(const fs::path& dir) {
  std::error_code ec;
  // Saves the recursive walk when common.json is there.
  if (fs::exists(dir / "common.json", ec)) return true;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory(ec) && hasExtensionNoCase(it->path(), ".json")) return true;
  }
  return false;
}

std::string NormalizeLocale(std::string_view code) {
  const std::string c = lowerAsciiTrimmed(code);
  if (c.empty()) return {};
  for (const Alias& a : kAliases) {
    if (c == a.from) return std::string(a.to);
  }
  if (!mayNamePackDir(c)) return {};
  // The comparison is with exact directory names, so c matches only a directory spelled in lower
  // case.
  return languageFolder()->holdsPack(c) ? c : std::string();
}

std::string HTMLLangAttr(std::string_view code) {
  std::string c = NormalizeLocale(code);
  // A code without a pack still gives a value from its own text instead of an empty one.
  if (c.empty()) c = lowerAsciiTrimmed(code);
  if (c.empty() || c == "en" || c == "en-gb" || c == "en-us") return "en";
  if (c == "zh" || c == "zh-cn" || c == "zh-hans") return "zh-CN";
  // With exactly one dash the part after it is upper-cased: pt-br gives pt-BR, while a code with
  // two dashes stays in lower case.
  const auto dash = c.find('-');
  if (dash != std::string::npos && c.find('-', dash + 1) == std::string::npos) {
    return c.substr(0, dash) + "-" + upperAscii(c.substr(dash + 1));
  }
  return c;
}

}  // namespace vt::core
