#pragma once
// A project root whose template, language and static trees are the repository's own
// ($VANTREL_SOURCE_DIR), for tests that render real pages.
#include <cstdlib>
#include <filesystem>

#include "core/i18n/locale_code.h"
#include "core/i18n/site_language.h"
#include "support/scoped_workdir.h"

namespace vt::test {

inline std::filesystem::path sourceDir() {
  const char* dir = std::getenv("VANTREL_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

class RepoRoot {
 public:
  RepoRoot() {
    for (const char* tree : {"template", "language", "static"}) {
      std::filesystem::create_directory_symlink(sourceDir() / tree, workdir_.root() / tree);
    }
    previousLanguageDir_ = core::LanguageDir();
    core::SetLanguageDir(workdir_.root() / "language");
  }
  ~RepoRoot() {
    core::SetLanguageDir(previousLanguageDir_);
    core::SetLanguageSwitchAllowed(true);
  }
  RepoRoot(const RepoRoot&) = delete;
  RepoRoot& operator=(const RepoRoot&) = delete;
  const ScopedWorkdir& workdir() const { return workdir_; }

 private:
  ScopedWorkdir workdir_;
  std::filesystem::path previousLanguageDir_;
};

}  // namespace vt::test
