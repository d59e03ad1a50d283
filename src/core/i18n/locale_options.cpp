/*
 * Builds the language switcher's entries by walking the supported codes in order, skipping those
 * whose catalog is not loaded, and joining each remaining code with its label key and flag URL.
 * The switcher takes flag URLs from the map held by the language folder object, while
 * localeFlagURL works one out by looking in the pack directory.
 */
#include "core/i18n/locale_options.h"

#include <algorithm>
#include <filesystem>

#include "core/i18n/catalog.h"
#include "core/i18n/language_folder.h"
#include "core/i18n/locale_code.h"

namespace vt::core {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

std::vector<std::string_view> flagCandidates(std::string_view code) {
  if (code == "en") return {"gb.svg", "flag.svg"};
  if (code == "zh-cn") return {"cn.svg", "flag.svg"};
  return {"flag.svg"};
}

// The first .svg file of the pack in name order, or empty.
std::string firstSvgName(const fs::path& packDir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing or unreadable directory sets ec and ends the loop without an exception; names
  // gathered before an error still count.
  for (fs::directory_iterator it(packDir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeErr;
    if (!it->is_directory(typeErr) && hasExtensionNoCase(it->path(), ".svg")) {
      names.push_back(it->path().filename().string());
    }
  }
  if (names.empty()) return {};
  // Directory iteration has no defined order, so the smallest name is taken to give the same flag
  // each time.
  return *std::min_element(names.begin(), names.end());
}

}  // namespace

std::string localeLabelKey(std::string_view code) {
  if (code == "en") return "lang_en";
  if (code == "zh-cn") return "lang_zh_cn";
  std::string key = "lang_" + std::string(code);
  // Offset 5 skips "lang_", so "pt-br" becomes "lang_pt_br".
  std::replace(key.begin() + 5, key.end(), '-', '_');
  return key;
}

std::string localeFlagURL(std::string_view code) {
  // An empty code would make packDir the language directory itself.
  if (code.empty()) return {};
  const fs::path packDir = LanguageDir() / code;
  const std::string prefix = "/language/" + std::string(code) + "/";
  // Preferred names come first: "en" tries gb.svg, then flag.svg, and only then the first .svg by
  // name.
  for (std::string_view name : flagCandidates(code)) {
    if (isFile(packDir / name)) return prefix + std::string(name);
  }
  const std::string svg = firstSvgName(packDir);
  return svg.empty() ? std::string() : prefix + svg;
}

std::vector<LocaleOption> AvailableLocaleOptions() {
  std::vector<LocaleOption> options;
  const auto folder = languageFolder();
  for (const std::string& code : SupportedLocales()) {
    if (!LocaleAvailable(code)) continue;
    auto flag = folder->flagURLs.find(code);
    options.push_back({code, localeLabelKey(code), flag == folder->flagURLs.end() ? std::string() : flag->second});
  }
  return options;
}

}  // namespace vt::core
