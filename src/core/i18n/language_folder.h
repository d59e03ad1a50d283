#pragma once
// What the language directory holds, as pages need it on every request: read once and read again
// only when the directory or one of its packs changed, which is looked for (a few stat calls, no
// walk) at most once a second.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vt::core {

struct LanguageFolder {
  bool listed = false;  // false when the directory could not be read
  // Trimmed lower-cased names of the pack directories holding a .json file, in listing order,
  // each once.
  std::vector<std::string> codes;
  // The exact directory names holding a .json file.
  std::unordered_set<std::string> packDirs;
  // Flag image URL of each code that has one (see localeFlagURL).
  std::unordered_map<std::string, std::string> flagURLs;

  bool holdsPack(std::string_view dirName) const { return packDirs.contains(std::string(dirName)); }
};

// The listing of LanguageDir() as it is now.
std::shared_ptr<const LanguageFolder> languageFolder();

}  // namespace vt::core
