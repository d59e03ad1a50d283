#pragma once
// A published database holding the install schema and a small known catalogue, the repository's
// templates and language packs, and a loaded configuration, shared by the catalogue tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"
#include "core/site_request_support.h"
#include "core/view/template_set.h"
#include "db/convert.h"
#include "db/database.h"
#include "support/manual_clock.h"
#include "support/other_process.h"
#include "support/schema_loader.h"
#include "support/scoped_workdir.h"
#include "support/test_db.h"

namespace vt::test {

namespace fs = std::filesystem;

inline fs::path sourceDir() {
  const char* dir = std::getenv("VANTREL_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path();
}

// Published items, newest first: 6, 5 (same time, lower id), 3, 2, 1, then twenty fillers
// 119..100; item 4 is pending. Categories 3 "web", 4 "Tools", 5 "7" (a slug written as a
// number), 6 hidden, 8 blank slug; languages 1 php, 2 go, 3 slug "7", 4 hidden; databases
// 1 mysql, 2 redis.
inline constexpr const char* kCatalogueSeed[] = {
    "DELETE FROM vt_dict_categories",
    "DELETE FROM vt_dict_code_langs",
    "DELETE FROM vt_dict_databases",
    "INSERT INTO vt_dict_categories (id, slug, name_zh, name_en, sort_order, status) VALUES "
    "(3,'web','网站','Web',1,1),(4,'Tools','工具','Tools',2,1),(5,'7','七类','Seven',3,1),"
    "(6,'hidden','隐藏','Hidden',4,0),(8,'','无名','',5,1)",
    "INSERT INTO vt_dict_code_langs (id, slug, name_zh, name_en, sort_order, status) VALUES "
    "(1,'php','PHP语言','PHP',1,1),(2,'go','Go语言','',2,1),(3,'7','七语','Seven',3,1),(4,'hidden','隐藏语','Hidden',4,"
    "0)",
    "INSERT INTO vt_dict_databases (id, slug, name_zh, sort_order, status) VALUES "
    "(1,'mysql','MySQL',1,1),(2,'redis','Redis',2,1),(3,'gone','Gone',3,0)",
    "INSERT INTO vt_items (id, user_id, item_type, code_kind, title, version, main_lang_id, license_type, intro, "
    "access_mode, price_cents, like_count, download_count, status, is_recommend, published_at, cover_file_id) VALUES "
    "(1,1,1,1,'Alpha 50%_off deal','1.0',1,2,'**Alpha** intro',1,1999,3,50,2,1,1000,1),"
    "(2,1,2,NULL,'Beta 50 percent off','',2,4,'beta',0,0,0,70,2,0,2000,NULL),"
    "(3,1,1,2,'Gamma back\\\\slash','',0,0,'gamma',0,0,0,70,2,1,3000,2),"
    "(4,1,1,1,'Pending item','',1,0,'',0,0,0,999,1,1,4000,NULL),"
    "(5,1,2,NULL,'Delta O''Reilly','',4,9,'find the needle here',0,0,0,5,2,0,5000,NULL),"
    "(6,1,1,1,'Epsilon','',0,0,'',0,0,0,0,2,0,5000,NULL)",
    "INSERT INTO vt_items (id, user_id, item_type, title, status, published_at, download_count) "
    "SELECT 100 + seq, 1, 2, CONCAT('Filler ', seq), 2, 100 + seq, seq FROM seq_0_to_19",
    "INSERT INTO vt_item_categories (item_id, category_id) VALUES (1,3),(2,4),(3,3),(3,4),(5,5),(6,6)",
    "INSERT INTO vt_item_databases (item_id, database_id) VALUES (1,1),(3,2),(3,1)",
    "INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (1,'Go','go'),(1,'Alpha','alpha'),(2,'Web Dev','web dev')",
    "INSERT INTO vt_tags (id, name, tag_key, status) VALUES (1,'Rust','rust',1),(2,'Dead','dead',2)",
    "INSERT INTO vt_item_tag_rel (item_id, tag_id, tag) VALUES (6,1,'Rust'),(5,2,'Dead')",
    "INSERT INTO vt_item_files (id, item_id, user_id, kind, object_key, status) VALUES "
    "(1,1,1,'cover','covers/a.png','ready'),(2,3,1,'cover','covers/pending.png','pending'),"
    "(3,3,1,'screenshot','shots/late.png','ready'),(4,3,1,'screenshot','/shots/first.png',' READY ')",
    "INSERT INTO vt_item_screenshots (item_id, file_id, sort_order) VALUES (3,3,2),(3,4,1)",
};

// The suite's database is loaded and seeded once; each test publishes it as the site handle.
class CatalogueDatabaseTest : public InstallSchemaTest {
 protected:
  static void SetUpTestSuite() {
    InstallSchemaTest::SetUpTestSuite();
    if (!suiteConfig_) return;
    auto handle = db::OpenMySQL(*suiteConfig_);
    if (!handle) {
      suiteError_ = handle.error().message;
      suiteConfig_.reset();
      return;
    }
    for (const char* sql : kCatalogueSeed) {
      if (auto r = (*handle)->UpdatePrepared(sql); !r) {
        suiteError_ = std::string(sql).substr(0, 60) + ": " + r.error().message;
        suiteConfig_.reset();
        break;
      }
    }
    (void)(*handle)->Close();
  }

  void SetUp() override {
    InstallSchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto handle = db::InitDB(*suiteConfig_, keptClock.source());
    ASSERT_TRUE(handle) << handle.error().message;
    db = *handle;  // a handle of its own: nothing kept from another test's catalogue
    config_.emplace(siteConfig());
  }
  void TearDown() override {
    config_.reset();
    db.reset();
    (void)db::CloseDB();
  }

  // A second process on the suite's database, whose writes the site reads from the change feed.
  OtherProcess otherProcess() { return OtherProcess(db, *suiteConfig_); }

  // What the handle's kept values age by, and its change feed falls silent by: it stands still, so
  // a pause of the test's thread neither ages a value nor silences the feeds an OtherProcess runs.
  ManualClock keptClock;
  std::shared_ptr<db::Database> db;
  std::optional<ScopedSiteConfig> config_;
};

// The repository's templates and language packs under a scratch project root.
class RepoTrees {
 public:
  RepoTrees() {
    for (const char* tree : {"template", "language", "static"}) {
      fs::create_directory_symlink(sourceDir() / tree, workdir_.root() / tree);
    }
    previousLanguageDir_ = core::LanguageDir();
    core::SetLanguageDir(workdir_.root() / "language");
  }
  ~RepoTrees() { core::SetLanguageDir(previousLanguageDir_); }
  Status load() {
    if (auto st = core::InitLocales(); !st) return st;
    return core::ReloadTemplates();
  }

 private:
  ScopedWorkdir workdir_;
  fs::path previousLanguageDir_;
};

}  // namespace vt::test
