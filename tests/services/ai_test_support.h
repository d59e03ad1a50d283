/*
 * Gives tests of AI services a database, language packs and a network peer that they control.
 * SetUp opens a schema holding just the listed tables, points the process-wide language directory
 * at the source tree and keeps a plain pointer to the open database; TearDown puts the language
 * directory back. A test then inserts a provider row whose base URL is the fake server, so calls
 * made by the code under test land there.
 */
#pragma once
// The AI tables on a fresh schema, the repository's language packs (locale codes resolve
// against them) and a local fake AI service, for the provider, translation and embedding tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/i18n/locale_code.h"
#include "core/settings/site_settings.h"
#include "db/database.h"
#include "services/admin_schema_support.h"
#include "support/fake_ai_server.h"

namespace vt::test {

class AITablesTest : public SchemaTablesTest {
 protected:
  void SetUp() override {
    SchemaTablesTest::SetUp();
    // A skip or fatal failure in the base SetUp only leaves that function, so it has to be checked
    // for here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    openWithTables({"vt_config", "vt_ai_llm_providers", "vt_items", "vt_item_i18n", "vt_item_embeddings", "vt_articles",
                    "vt_article_i18n", "vt_article_embeddings"});
    if (HasFatalFailure()) return;
    const char* source = std::getenv("VANTREL_SOURCE_DIR");
    if (source == nullptr) GTEST_SKIP() << "VANTREL_SOURCE_DIR is not set (ctest sets it)";
    // Remembered only once SetUp gets this far: TearDown takes an empty path to mean that there is
    // nothing to restore.
    previousLanguageDir_ = core::LanguageDir();
    core::SetLanguageDir(std::filesystem::path(source) / "language");
    db = db::GetDB().get();
  }
  void TearDown() override {
    if (!previousLanguageDir_.empty()) core::SetLanguageDir(previousLanguageDir_);
    SchemaTablesTest::TearDown();
  }

  // An active provider on the fake service; returns its id.
  int64_t addProvider(const std::string& fields = "", const std::string& values = "") {
    // Both arguments are spliced into the SQL as written, so they must agree in number and order,
    // with text values already quoted: fields "a, b" go with values "1, 'x'".
    std::string sql = "INSERT INTO vt_ai_llm_providers (name, base_url, api_key, chat_model, embedding_model" +
                      (fields.empty() ? "" : ", " + fields) + ") VALUES ('fake', ?, 'sk-test', 'chat-m', 'embed-m'" +
                      (values.empty() ? "" : ", " + values) + ")";
    auto id = db->InsertPrepared(sql, {ai.baseURL()});
    EXPECT_TRUE(id) << (id ? "" : id.error().message);
    return id.value_or(0);
  }
  void setting(const std::string& key, const std::string& value) {
    ASSERT_TRUE(core::upsertSiteConfig(*db, key, value, "string", ""));
  }
  void exec(const std::string& sql) {
    auto r = db->UpdatePrepared(sql);
    ASSERT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  }

  db::SqlRunner* db = nullptr;
  FakeAIServer ai;

 private:
  std::filesystem::path previousLanguageDir_;
};

}  // namespace vt::test
