#pragma once
// Fixtures of the site-pages tests: a scratch project root with small en and zh-cn packs for the
// stores, and one with the repository's templates and packs for the pages and screens. Both
// start with no custom pages, no footer file and compliance switched off.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/catalogue_fixture.h"
#include "core/chrome/compliance_store.h"
#include "core/chrome/footer_nav_store.h"
#include "core/chrome/public_page_stems.h"
#include "core/i18n_pack_fixture.h"
#include "sitepages/custom_pages.h"

namespace vt::test {

using namespace vt::sitepages;

inline void resetSitePagesState() {
  resetSitePagesCustomCacheForTest();
  core::resetSitePagesNavCacheForTest();
  core::resetComplianceCacheForTest();
}

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Packs under the scratch root: en/common.json and zh-cn/common.json plus the page files a test writes.
class PageStoreTest : public LanguageDirTest {
 protected:
  void SetUp() override {
    LanguageDirTest::SetUp();
    write("en/common.json", R"({"footer_link_help":"Help"})");
    write("zh-cn/common.json", R"({"footer_link_help":"帮助"})");
    ASSERT_TRUE(core::InitLocales());
    InstallCustomPublicPagesHook();
    resetSitePagesState();
  }
  void TearDown() override {
    resetSitePagesState();
    core::SetCustomPublicPagesSource(nullptr);
    LanguageDirTest::TearDown();
  }
};

// The repository's templates and packs and a loaded configuration; no database.
class SitePagesPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sourceDir().empty()) GTEST_SKIP() << "VANTREL_SOURCE_DIR is not set";
    config_.emplace(siteConfig());
    ASSERT_TRUE(trees_.load());
    InstallCustomPublicPagesHook();
    resetSitePagesState();
  }
  void TearDown() override {
    resetSitePagesState();
    core::SetCustomPublicPagesSource(nullptr);
    config_.reset();
  }

  static http::Request post(const std::string& target, const std::string& form) {
    http::Request req = getRequest(target, "site.test");
    req.method = "POST";
    req.body = form;
    req.headers.set("Content-Type", "application/x-www-form-urlencoded");
    return req;
  }

 private:
  std::optional<ScopedSiteConfig> config_;
  RepoTrees trees_;
};

}  // namespace vt::test
