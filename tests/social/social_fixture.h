#pragma once
// Members on the install schema with the repository's templates and language packs, requests
// that carry a member's cookies, and a clean slate of follows, threads, messages and read marks.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue_fixture.h"
#include "catalogue/item_test_support.h"
#include "core/i18n/translate.h"
#include "core/session/login_token.h"
#include "db/convert.h"
#include "support/request_context.h"

namespace vt::test {

class SocialTest : public InstallSchemaTest {
 protected:
  void SetUp() override {
    InstallSchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (sourceDir().empty()) GTEST_SKIP() << "VANTREL_SOURCE_DIR is not set";
    trees_.emplace();
    auto loaded = trees_->load();
    ASSERT_TRUE(loaded) << loaded.error().message;
    auto handle = db::InitDB(*suiteConfig_);
    ASSERT_TRUE(handle) << handle.error().message;
    db = *handle;
    for (const char* sql :
         {"DELETE FROM vt_user_follows", "DELETE FROM vt_user_pm_threads", "DELETE FROM vt_user_pm_messages",
          "DELETE FROM vt_user_pm_reads", "DELETE FROM vt_users"}) {
      ASSERT_TRUE(db->UpdatePrepared(sql)) << sql;
    }
    config_.emplace(siteConfig());
  }
  void TearDown() override {
    config_.reset();
    db.reset();
    (void)db::CloseDB();
    trees_.reset();
  }

  // An active member with a live login token.
  Visitor member(const std::string& username, const std::string& nickname = "") {
    const std::string token = "token-" + username + "-0123456789abcdef";
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    auto id = db->InsertPrepared(
        "INSERT INTO vt_users (username, nickname, email, role, group_id, status, login_token, token_expire_at, "
        "reg_time, created_at, updated_at) VALUES (?, ?, ?, 0, 2, 1, ?, ?, ?, ?, ?)",
        {username, nickname, username + "@example.test", core::tokenDigest(token), now + 3600, now, now, now});
    EXPECT_TRUE(id) << id.error().message;
    return {id.value_or(0), {{"vt_token", token}, {"vt_uid", std::to_string(id.value_or(0))}, {"vt_uname", username}}};
  }

  void follow(const Visitor& who, const Visitor& whom, int64_t at = 1000) {
    ASSERT_TRUE(db->UpdatePrepared("INSERT INTO vt_user_follows (follower_id, followee_id, created_at) VALUES (?,?,?)",
                                   {who.id, whom.id, at}));
  }

  // The handler behind the contract layer of a member route; the route table's own refusals of
  // visitors, methods and bodies are tested through the table (tests/app).
  static http::Response call(core::RouteHandler handler, const Visitor& who, std::string method, std::string target,
                             std::string body = "", std::vector<std::pair<std::string, std::string>> pathValues = {}) {
    http::Request req = getRequest(std::move(target));
    req.method = std::move(method);
    req.pathValues = std::move(pathValues);
    req.body = std::move(body);
    std::string cookies;
    for (const auto& [name, value] : who.cookies) cookies += (cookies.empty() ? "" : "; ") + name + "=" + value;
    if (!cookies.empty()) req.headers.set("Cookie", cookies);
    core::LocaleBinding bound("en");
    attachContext(req, db::GetDB(), "en", core::GetConfig());
    http::Response res;
    test::behindContract(std::move(handler))(req, res);
    return res;
  }

  int64_t count(const std::string& sql, const db::SqlArgs& args = {}) {
    auto v = db->GetOnePrepared(sql, args);
    EXPECT_TRUE(v) << sql;
    return v ? db::toInt64(*v) : -1;
  }

  // The English text of a key, as the handlers answer it.
  static std::string text(std::string_view key) {
    core::LocaleBinding bound("en");
    return core::T(key);
  }

  template <class... Args>
  static std::string textf(std::string_view key, const Args&... args) {
    core::LocaleBinding bound("en");
    return core::Tf(key, args...);
  }

  std::shared_ptr<db::Database> db;

 private:
  std::optional<RepoTrees> trees_;
  std::optional<ScopedSiteConfig> config_;
};

// Renames a table for the length of a test, as on a deployment whose schema lacks it.
class HiddenTable {
 public:
  HiddenTable(db::Database& db, std::string table) : db_(db), table_(std::move(table)) {
    EXPECT_TRUE(db_.UpdatePrepared("RENAME TABLE " + table_ + " TO " + table_ + "_hidden"));
  }
  ~HiddenTable() { EXPECT_TRUE(db_.UpdatePrepared("RENAME TABLE " + table_ + "_hidden TO " + table_)); }
  HiddenTable(const HiddenTable&) = delete;
  HiddenTable& operator=(const HiddenTable&) = delete;

 private:
  db::Database& db_;
  std::string table_;
};

// Renames a column for the length of a test, so that the statements reading it fail while the
// table itself is there (a failure other than a missing table).
class RenamedColumn {
 public:
  RenamedColumn(db::Database& db, std::string table, std::string column)
      : db_(db), table_(std::move(table)), column_(std::move(column)) {
    EXPECT_TRUE(db_.UpdatePrepared("ALTER TABLE " + table_ + " RENAME COLUMN " + column_ + " TO " + column_ + "_gone"));
  }
  ~RenamedColumn() {
    EXPECT_TRUE(db_.UpdatePrepared("ALTER TABLE " + table_ + " RENAME COLUMN " + column_ + "_gone TO " + column_));
  }
  RenamedColumn(const RenamedColumn&) = delete;
  RenamedColumn& operator=(const RenamedColumn&) = delete;

 private:
  db::Database& db_;
  std::string table_, column_;
};

}  // namespace vt::test
