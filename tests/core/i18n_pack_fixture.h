#pragma once
// A throw-away project root whose language directory the locale tests fill with packs; the
// language directory and the site-language state are put back afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/site_language.h"
#include "support/scoped_workdir.h"

namespace vt::test {

class LanguageDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDir_ = core::LanguageDir();
    root_ = workdir_.root() / "language";
    std::filesystem::create_directories(root_);
    core::SetLanguageDir(root_);
  }

  void TearDown() override {
    core::SetLanguageDir(previousDir_);
    core::SetLanguageSwitchAllowed(true);
    core::SetSiteLanguageDefault("");
  }

  // Writes language/<rel>, creating directories on the way.
  void write(const std::string& rel, const std::string& content) { workdir_.write("language/" + rel, content); }
  void mkdir(const std::string& rel) { std::filesystem::create_directories(root_ / rel); }

  // en and zh-cn packs covering the lookup fallbacks, loaded and published.
  void loadStandardPacks() {
    write("en/common.json",
          R"({"greet":"Hello","saved":"Saved","blank_in_zh":"From English","only_en":"English only",)"
          R"("error_invalid_request":"Invalid request.","locale_switch_disabled":"Switching is off.",)"
          R"("locale_switched_ok":"Language switched."})");
    write("zh-cn/common.json",
          R"({"greet":"你好","saved":"已保存","blank_in_zh":"","error_invalid_request":"请求无效。",)"
          R"("locale_switch_disabled":"已关闭切换。","locale_switched_ok":"语言已切换。"})");
    ASSERT_TRUE(core::InitLocales());
  }

  std::filesystem::path root_;  // the language directory

 private:
  ScopedWorkdir workdir_;
  std::filesystem::path previousDir_;
};

}  // namespace vt::test
