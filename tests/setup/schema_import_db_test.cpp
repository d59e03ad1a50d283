/*
 * Runs the import handler against a real MySQL database and checks both its JSON reply and the
 * tables it leaves behind. The handler gets its input from config.json and install/database.sql in
 * the scoped working directory, so a test writes those files, calls import() and reads the
 * records. A separate connection, opened in SetUp, prepares tables beforehand and inspects them
 * afterwards. The cases cover a successful import, the reset of older tables, statement order,
 * failures midway and refusals before any statement runs.
 */
#include <gtest/gtest.h>

#include <functional>

#include "db/database.h"
#include "setup/install_wizard_support.h"
#include "setup/schema_import.h"
#include "support/test_db.h"

namespace vt::setup {

using namespace vt::db;
using namespace vt::core;

namespace {

class SchemaImportTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    test::DatabaseTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that call, so it has to be
    // checked here before dbConfig is used.
    if (IsSkipped() || HasFatalFailure()) return;
    dir = std::make_unique<test::ScopedWorkdir>();
    Config config;
    config.database = dbConfig;
    test::writeConfig(*dir, config);
    auto opened = OpenMySQL(dbConfig);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
  }
  // This also runs after a skipped or failed SetUp, when db and dir may still be null.
  void TearDown() override {
    if (db) (void)db->Close();
    dir.reset();
  }

  void script(const std::string& sql) { dir->write("install/database.sql", sql); }
  void exec(const std::string& sql) { ASSERT_TRUE(db->UpdatePrepared(sql)) << sql; }
  // A failed lookup returns false but also fails the test, so an EXPECT_FALSE on the result can't
  // pass by accident.
  bool tableExists(const std::string& name) {
    auto found = mysqlTableExists(*db, dbConfig.database, name);
    EXPECT_TRUE(found) << found.error().message;
    return found && *found;
  }

  // Failed imports also answer with status 200 by default and report the failure in the success
  // field. Only the refusals of an already installed system use 403.
  boost::json::object import(int expectStatus = 200) {
    http::Request req = test::wizardRequest("POST", "/api/install/import-database");
    http::Response res;
    HandleImportDatabase(req, res);
    EXPECT_EQ(res.status, expectStatus) << res.body;
    return test::replyObject(res);
  }

  // A null or missing record list gives an empty vector, so tests that care about the difference
  // look at sql_records directly.
  static std::vector<std::string> records(const boost::json::object& reply) {
    std::vector<std::string> out;
    if (const auto* list = reply.if_contains("sql_records"); list && list->is_array()) {
      for (const auto& v : list->as_array()) out.emplace_back(v.as_string());
    }
    return out;
  }

  std::unique_ptr<test::ScopedWorkdir> dir;
  std::shared_ptr<Database> db;
};

TEST_F(SchemaImportTest, ShippedScriptImportsIntoEmptySchema) {
  test::installShippedSchema(*dir);
  auto reply = import();
  ASSERT_TRUE(reply.at("success").as_bool()) << boost::json::serialize(reply);
  EXPECT_EQ(test::text(reply, "message"), "Database schema imported successfully");
  auto lines = records(reply);
  ASSERT_FALSE(lines.empty());
  // Records are numbered from 1 in the order of execution. On an empty schema nothing is dropped
  // or already present, so each line has to be a plain OK.
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("[" + std::to_string(i + 1) + "] ✓ OK: ")) << lines[i];
  }
  for (const char* table : {"vt_users", "vt_groups", "vt_config", "vt_schema_migrations"}) {
    EXPECT_TRUE(tableExists(table)) << table;
  }
  // The script brings its own groups but no account. The empty account table matters, because a
  // schema that holds accounts is refused on the next import.
  auto groups = db->GetOnePrepared("SELECT COUNT(*) FROM vt_groups");
  ASSERT_TRUE(groups);
  EXPECT_GE(groups->asInt(), 2);
  auto users = db->GetOnePrepared("SELECT COUNT(*) FROM vt_users");
  ASSERT_TRUE(users);
  EXPECT_EQ(users->asInt(), 0);
}

TEST_F(SchemaImportTest, ResetReplacesForeignSiteTablesAndKeepsOthers) {
  // The old table lacks the username column and holds no rows, so it looks like another program's
  // table and does not count as an installed system.
  exec("CREATE TABLE vt_users (legacy INT)");
  exec("CREATE TABLE vt_leftover (id INT)");
  exec("CREATE TABLE vtxkeep (id INT)");  // another character in place of the underscore
  exec("CREATE TABLE other_table (id INT)");
  test::installShippedSchema(*dir);
  auto reply = import();
  ASSERT_TRUE(reply.at("success").as_bool()) << boost::json::serialize(reply);
  EXPECT_FALSE(tableExists("vt_leftover"));
  // In SQL LIKE an unescaped underscore matches any single character, so a pattern such as vt_%
  // would take vtxkeep along too.
  EXPECT_TRUE(tableExists("vtxkeep"));
  EXPECT_TRUE(tableExists("other_table"));
  // A vt_users table exists either way. The new column proves that it was dropped and created
  // again, not left as it was.
  auto column = db->GetOnePrepared(
      "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'vt_users' "
      "AND COLUMN_NAME = 'username'");
  ASSERT_TRUE(column);
  EXPECT_EQ(column->asInt(), 1);
}

TEST_F(SchemaImportTest, OrdersKindsToleratesExistingAndKeepsLiteralBytes) {
  exec("CREATE TABLE keep_me (old INT)");
  // The first INSERT stands before the table it needs, so the script works only if statements are
  // sorted by kind. keep_me lacks the vt_ prefix and survives the reset, which makes its CREATE
  // meet an existing table.
  script(
      "INSERT INTO vt_t (id, note) VALUES (1, 'two  spaces\nnext line');\n"
      "CREATE TABLE vt_t (id INT PRIMARY KEY, note TEXT);\n"
      "CREATE INDEX idx_note ON vt_t (note(10));\n"
      "CREATE TABLE keep_me (id INT);\n"
      "INSERT INTO vt_t (id, note) VALUES (1, 'again')");
  auto reply = import();
  ASSERT_TRUE(reply.at("success").as_bool()) << boost::json::serialize(reply);
  // The number belongs to the statement, not to the line: dropping and recreating keep_me gives
  // two records marked [2]. The last INSERT repeats primary key 1, which is tolerated and recorded
  // as already existing.
  std::vector<std::string> want{
      "[1] ✓ OK: CREATE TABLE vt_t",
      "[2] ✓ Dropped table: keep_me",
      "[2] ✓ OK: CREATE TABLE keep_me",
      "[3] ✓ OK: CREATE INDEX ON vt_t",
      "[4] ✓ OK: INSERT INTO vt_t (id, note) VALUES (1, 'two  spaces\nnext line')",
      "[5] ✓ Already exists: INSERT INTO vt_t (id, note) VALUES (1, 'again')",
  };
  EXPECT_EQ(records(reply), want);
  // The first row is still there, so the repeated INSERT did not overwrite it, and the double
  // space and line break inside the literal survived the splitting.
  auto note = db->GetOnePrepared("SELECT note FROM vt_t WHERE id = 1");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->asString(), "two  spaces\nnext line");
}

TEST_F(SchemaImportTest, FailingStatementStopsWithItsRecordLast) {
  // The statement is 158 characters long, 36 before the filler, 120 of filler and 2 after it, so
  // the reply has to shorten it.
  std::string longStatement = "INSERT INTO vt_missing (a) VALUES ('" + std::string(120, 'x') + "')";
  script("CREATE TABLE vt_a (id INT);\n" + longStatement + ";\nCREATE TABLE vt_b (id INT)");
  auto reply = import();
  EXPECT_FALSE(reply.at("success").as_bool());
  EXPECT_EQ(test::text(reply, "message"), "Database schema import failed, installation aborted");
  auto lines = records(reply);
  // The failing INSERT is second in the file but third to run, because both tables are created
  // first. That is why vt_b has a record even though it is written after the failure.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "[2] ✓ OK: CREATE TABLE vt_b");
  std::string shown = longStatement.substr(0, 100) + "...";
  // MySQL error 1146 means that the table does not exist. The record and the error text both show
  // the first 100 bytes of the statement followed by dots.
  EXPECT_TRUE(lines[2].starts_with("[3] ✗ Failed: " + shown + " (error: Error 1146")) << lines[2];
  EXPECT_TRUE(test::text(reply, "error").starts_with("SQL execution failed [3]: Error 1146"))
      << test::text(reply, "error");
  EXPECT_NE(test::text(reply, "error").find("\nSQL: " + shown), std::string::npos);
}

// Null records mean that the script gave nothing to run, while configuration problems in the next
// test give an empty array. Clients can tell the two apart.
TEST_F(SchemaImportTest, ScriptProblemsBeforeAnyStatementGiveNullRecords) {
  struct Case {
    const char* name;
    const char* script;  // null: no script at all
    const char* error;
  } cases[] = {
      {"missing", nullptr, "SQL file not found (./install/database.sql)"},
      {"comments only", "-- nothing\n/* here */\n", "SQL file is empty or invalid (./install/database.sql)"},
      {"blank", "  \n\t\n", "SQL file is empty or invalid (./install/database.sql)"},
  };
  for (const Case& c : cases) {
    // Removing a file that is not there is no error, so the first round works although no script
    // was written yet.
    std::filesystem::remove("install/database.sql");
    if (c.script) script(c.script);
    auto reply = import();
    EXPECT_FALSE(reply.at("success").as_bool()) << c.name;
    EXPECT_EQ(test::text(reply, "error"), c.error) << c.name;
    EXPECT_TRUE(reply.at("sql_records").is_null()) << c.name;
  }
}

TEST_F(SchemaImportTest, RefusesConfigurationProblemsWithEmptyRecords) {
  script("CREATE TABLE vt_a (id INT)");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* message;
    bool hasError;
  } cases[] = {
      {"no config", [] { std::filesystem::remove("config.json"); },
       "Failed to read config file. Please configure config.json first.", true},
      {"broken config", [&] { dir->write("config.json", "{\"database\": {\"port\": 3306}}"); },
       "Failed to parse config file", true},
      {"blank user",
       [&] {
         Config c;
         c.database = dbConfig;
         // A user made of spaces counts as not configured and is reported before a connection is
         // tried, hence no error detail.
         c.database.user = "  ";
         test::writeConfig(*dir, c);
       },
       "Database user not configured. Please configure config.json first.", false},
      {"bad password",
       [&] {
         Config c;
         c.database = dbConfig;
         c.database.password = "not-the-password";
         test::writeConfig(*dir, c);
       },
       "Database connection failed", true},
  };
  for (const Case& c : cases) {
    // The cases share one directory, and each one removes or replaces config.json, so none depends
    // on the state left by the case before it.
    c.arrange();
    auto reply = import();
    EXPECT_FALSE(reply.at("success").as_bool()) << c.name;
    EXPECT_EQ(test::text(reply, "message"), c.message) << c.name;
    EXPECT_EQ(reply.contains("error"), c.hasError) << c.name;
    ASSERT_TRUE(reply.at("sql_records").is_array()) << c.name;
    EXPECT_TRUE(reply.at("sql_records").as_array().empty()) << c.name;
  }
  // The lookup uses the connection from SetUp, which the damaged config files do not affect.
  EXPECT_FALSE(tableExists("vt_a"));
}

TEST_F(SchemaImportTest, GuardsComeBeforeEverythingElse) {
  script("CREATE TABLE vt_a (id INT)");
  http::Request post = test::wizardRequest("POST", "/api/install/import-database");
  // The database is still empty here, so the lock file alone causes the refusal. The code 403
  // appears both as the HTTP status and in the body.
  dir->write("cache/install.lock", "");
  http::Response locked;
  HandleImportDatabase(post, locked);
  EXPECT_EQ(locked.status, 403);
  EXPECT_EQ(test::replyObject(locked).at("error_code").as_int64(), 403);
  EXPECT_FALSE(tableExists("vt_a"));
}

TEST_F(SchemaImportTest, SchemaHoldingAccountsIsNeverReset) {
  exec("CREATE TABLE vt_users (id INT, username VARCHAR(64))");
  exec("INSERT INTO vt_users VALUES (1, 'owner')");
  exec("CREATE TABLE vt_items (id INT)");
  script("CREATE TABLE vt_a (id INT)");
  // One row in vt_users is enough to refuse, and the refusal has to come before the reset, or
  // vt_items would already be gone.
  auto reply = import(403);
  EXPECT_EQ(test::text(reply, "message"), "System is already installed. Install APIs are disabled.");
  EXPECT_TRUE(tableExists("vt_items"));
  EXPECT_FALSE(tableExists("vt_a"));

  exec("DELETE FROM vt_users");  // an empty account table is a half-finished install: reset it
  reply = import();
  EXPECT_TRUE(reply.at("success").as_bool()) << boost::json::serialize(reply);
  // The script never mentions vt_items, so its absence shows that the reset really ran this time.
  EXPECT_FALSE(tableExists("vt_items"));
}

TEST_F(SchemaImportTest, TableExistenceNeedsBothNames) {
  // A single space counts as empty, so the names are judged after trimming.
  auto blank = mysqlTableExists(*db, " ", "vt_users");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "database name or table name is empty");
  EXPECT_EQ(dropAllMySQLTables(*db, "", "vt_").error().message, "database name is empty");
}

}  // namespace
}  // namespace vt::setup
