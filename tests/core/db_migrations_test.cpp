/*
 * Exercises the migration code from listing files to recording them, mostly against a real
 * database. The files under the project root are listed, compared with the versions recorded in
 * vt_schema_migrations, and the difference is either stamped as a baseline at start or applied in
 * order. Each database test writes its files first, since every call is given the root and sees
 * what lies there at that moment. The last test ties applying to the database's change log, which
 * tells readers of kept values to renew them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "db/database.h"
#include "db/migrations.h"
#include "db/schema_sql.h"
#include "support/scoped_workdir.h"
#include "support/test_db.h"

namespace vt::core {

using namespace db;

namespace {

// Keeps the order of the list, so comparing the result also checks how the migrations are sorted.
std::vector<int> versionsOf(const std::vector<SchemaMigrationMeta>& list) {
  std::vector<int> out;
  for (const auto& m : list) out.push_back(m.version);
  return out;
}

// Each rejected name breaks the pattern in one way: version 0, a capital letter, no dialect, two
// digits instead of four, a hyphen, an empty name or a further suffix. 0007_b is written before
// 0007_a, yet 0007_a must win, so the file name decides and not the order of writing.
TEST(DbMigrationListTest, OnlyWellNamedFilesCountAndTheFirstOfAVersionWins) {
  test::ScopedWorkdir dir;
  const std::filesystem::path root = dir.root() / "site";
  ASSERT_TRUE(ListSchemaMigrations(root));
  EXPECT_TRUE(ListSchemaMigrations(root)->empty());  // no directory at all

  for (const char* name : {"0000_zero.mysql.sql", "0001_init.mysql.sql", "0002_Caps.mysql.sql", "0003_plain.sql",
                           "0007_b.mysql.sql", "0007_a.mysql.sql", "12_short.mysql.sql", "0010_x-y.mysql.sql",
                           "0011_.mysql.sql", "0012_ok_2.mysql.sql", "0013_ok.mysql.sql.bak"}) {
    dir.write(std::filesystem::path("site/migrations") / name, "SELECT 1");
  }
  // A directory with a well-formed name must not be listed as version 4.
  std::filesystem::create_directories(root / "migrations/0004_dir.mysql.sql");
  dir.write("migrations/0020_in_the_working_directory.mysql.sql", "SELECT 1");

  auto list = ListSchemaMigrations(root);
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(versionsOf(*list), (std::vector<int>{1, 7, 12})) << "only the project root's files";
  EXPECT_EQ((*list)[0], (SchemaMigrationMeta{1, "init", "mysql", "0001_init.mysql.sql",
                                             (root / "migrations/0001_init.mysql.sql").string()}));
  EXPECT_EQ((*list)[1].filename, "0007_a.mysql.sql");
  EXPECT_EQ((*list)[2].name, "ok_2");
}

// Leading white space is skipped and reading stops at the first character that is no digit, so "
// 42abc" gives 42 and "x1" gives 0. A fraction is cut off, not rounded: 3.9 gives 3. Null and true
// both count as 0.
TEST(DbMigrationSqlTest, SchemaCountReadsLeadingIntegers) {
  struct Case {
    Value in;
    int64_t want;
  };
  const Case cases[] = {{Value(5), 5}, {Value(3.9), 3},  {Value("  42abc"), 42}, {Value("x1"), 0},
                        {Value(), 0},  {Value(true), 0}, {Value("-3"), -3},      {Value("\n7"), 7}};
  for (const Case& c : cases) EXPECT_EQ(schemaCount(c.in), c.want) << c.in.print();
}

// The project root is a directory below the working directory: files and the install lock in the
// working directory itself must not count.
class DbMigrationsTest : public test::DatabaseTest {
 protected:
  // A skip or fatal failure in the base SetUp only returns from that function, so it is checked
  // here before a database is opened.
  void SetUp() override {
    test::DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir = std::make_unique<test::ScopedWorkdir>();
    root = dir->root() / "site";
    std::filesystem::create_directories(root);
    dir->write("cache/install.lock", "");
    dir->write("migrations/0099_in_the_working_directory.mysql.sql", "SELECT 99");
    auto opened = InitDB(dbConfig);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
  }
  // GoogleTest also runs this after a skipped SetUp, when db and dir are still null. The fixture
  // drops its own reference to the database before closing it.
  void TearDown() override {
    db.reset();
    EXPECT_TRUE(CloseDB());
    dir.reset();
  }

  void writeMigration(const std::string& file, const std::string& sql) {
    dir->write(std::filesystem::path("site/migrations") / file, sql);
  }
  // Version 3 becomes 0003_step.mysql.sql holding "SELECT 3". Such a step changes no data, so
  // these tests look only at what is recorded.
  void writeMigrations(std::initializer_list<int> versions) {
    for (int v : versions) writeMigration(strfVersion(v) + "_step.mysql.sql", "SELECT " + std::to_string(v));
  }
  // The zero padding matters: a file name with fewer than four digits is not listed.
  static std::string strfVersion(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04d", v);
    return buf;
  }
  std::vector<int> recorded() {
    auto rows = db->GetAllPrepared("SELECT version FROM vt_schema_migrations ORDER BY version");
    EXPECT_TRUE(rows);
    std::vector<int> out;
    for (const Row& r : *rows) out.push_back(static_cast<int>(r.at("version").asInt()));
    return out;
  }

  std::unique_ptr<test::ScopedWorkdir> dir;
  std::filesystem::path root;
  std::shared_ptr<Database> db;
};

TEST_F(DbMigrationsTest, WithoutMigrationFilesTheStatusIsEmptyAndApplyingDoesNothing) {
  auto status = GetSchemaMigrateStatus(*db, root);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->current, 0);
  EXPECT_EQ(status->target, 0);
  // Empty lists come out as Value(), whereas filled ones come out as a List.
  EXPECT_EQ(toValue(*status),
            Value(Map{{"schema_current", 0}, {"schema_target", 0}, {"pending", Value()}, {"applied", Value()}}));
  auto outcome = ApplyPendingSchemaMigrations(*db, root);
  EXPECT_TRUE(outcome.status);
  EXPECT_TRUE(outcome.applied.empty());
}

TEST_F(DbMigrationsTest, FreshInstallIsStampedToTheNewestFileAtStart) {
  writeMigrations({1, 2, 3});
  // This lock lies under the project root, unlike the one from SetUp, and is what lets the start
  // stamp the files.
  dir->write("site/cache/install.lock", "");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(EnsureSchemaMigrationsReady(*db, root));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[schema] baseline stamped to 3 (3 files)\n"), std::string::npos) << log;

  auto status = GetSchemaMigrateStatus(*db, root);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->current, 3);
  EXPECT_EQ(status->target, 3);
  EXPECT_TRUE(status->pending.empty());
  EXPECT_EQ(recorded(), (std::vector<int>{1, 2, 3}));

  // Later starts leave a non-empty record alone, also when new files arrive.
  writeMigrations({4});
  ASSERT_TRUE(EnsureSchemaMigrationsReady(*db, root));
  EXPECT_EQ(recorded(), (std::vector<int>{1, 2, 3}));
}

TEST_F(DbMigrationsTest, WithoutTheInstallLockNothingIsStamped) {
  writeMigrations({1, 2});
  ASSERT_TRUE(EnsureSchemaMigrationsReady(*db, root));
  EXPECT_TRUE(recorded().empty());
  EXPECT_EQ(versionsOf(GetSchemaMigrateStatus(*db, root)->pending), (std::vector<int>{1, 2}));
}

TEST_F(DbMigrationsTest, StatusListsGapsAsPendingAndKeepsRecordsWithoutFiles) {
  writeMigrations({1, 2, 3, 4, 5});
  auto list = ListSchemaMigrations(root);
  ASSERT_TRUE(list);
  // Indexes 0, 1 and 4 are versions 1, 2 and 5, which leaves 3 and 4 as a gap below the newest
  // recorded version.
  ASSERT_TRUE(StampSchemaMigrations(*db, {(*list)[0], (*list)[1], (*list)[4]}));
  ASSERT_TRUE(StampSchemaMigrations(*db, {(*list)[0]}));  // already recorded: ignored
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_schema_migrations (version, name) VALUES (?, ?)", {9, "gone"}));

  auto status = GetSchemaMigrateStatus(*db, root);
  ASSERT_TRUE(status);
  // The current version is the highest one recorded, even without a file, and the target is the
  // highest file. Pending therefore can't be derived from comparing the two: here 9 is above 5,
  // yet 3 and 4 are still to run.
  EXPECT_EQ(status->current, 9);
  EXPECT_EQ(status->target, 5);
  EXPECT_EQ(versionsOf(status->pending), (std::vector<int>{3, 4}));
  EXPECT_EQ(status->applied, (std::vector<int>{1, 2, 5, 9}));
  Value json = toValue(*status);
  EXPECT_EQ(json["applied"], Value(List{1, 2, 5, 9}));
  EXPECT_EQ(json["pending"].asList().at(0),
            Value(Map{{"version", 3}, {"name", "step"}, {"dialect", "mysql"}, {"filename", "0003_step.mysql.sql"}}));
}

TEST_F(DbMigrationsTest, ApplyingStopsAtTheFirstFailingFileAndReportsWhatRan) {
  // Whole-line comments must go before the text is split at semicolons, or the rest of the first
  // line would be sent as a statement. __PREFIX__ becomes vt_, as the count below shows.
  writeMigration("0001_create.mysql.sql",
                 "-- a whole-line comment; with a semicolon\n"
                 "CREATE TABLE IF NOT EXISTS __PREFIX__notes (id INT PRIMARY KEY, body VARCHAR(20));\n"
                 "  -- indented comment\n"
                 "INSERT IGNORE INTO __PREFIX__notes VALUES (1, 'one');\n");
  // The split also happens at a semicolon inside quotes, so the server gets a statement ending in
  // 'a and answers with syntax error 1064.
  writeMigration("0002_semicolon.mysql.sql", "INSERT INTO __PREFIX__notes VALUES (2, 'a;b');");
  writeMigration("0003_later.mysql.sql", "INSERT INTO __PREFIX__notes VALUES (3, 'three');");

  testing::internal::CaptureStderr();
  auto outcome = ApplyPendingSchemaMigrations(*db, root);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome.applied, (std::vector<int>{1}));
  ASSERT_FALSE(outcome.status);
  // Only the start of the message is compared, because the server's own text follows it.
  EXPECT_EQ(outcome.status.error().message.rfind("迁移 0002 (semicolon) 失败: Error 1064", 0), 0u)
      << outcome.status.error().message;
  EXPECT_NE(log.find("[schema] applied 0001_create\n"), std::string::npos) << log;

  EXPECT_EQ(recorded(), (std::vector<int>{1}));
  EXPECT_EQ(db->GetOnePrepared("SELECT COUNT(*) FROM vt_notes").value(), Value(1));
  EXPECT_EQ(versionsOf(GetSchemaMigrateStatus(*db, root)->pending), (std::vector<int>{2, 3}));

  // Version 2 was not recorded when it failed, so the rewritten file is picked up by the next
  // call. That call reports only what it ran itself, 2 and 3, not the earlier 1.
  writeMigration("0002_semicolon.mysql.sql", "INSERT INTO __PREFIX__notes VALUES (2, 'two');");
  outcome = ApplyPendingSchemaMigrations(*db, root);
  EXPECT_TRUE(outcome.status);
  EXPECT_EQ(outcome.applied, (std::vector<int>{2, 3}));
  EXPECT_EQ(recorded(), (std::vector<int>{1, 2, 3}));
}

TEST_F(DbMigrationsTest, AppliedFilesRenewEverythingKeptFromTheDatabase) {
  writeMigration("0001_create.mysql.sql", "CREATE TABLE IF NOT EXISTS __PREFIX__notes (id INT PRIMARY KEY)");
  // Taken before applying, so that since() covers exactly what the migrations recorded.
  const uint64_t before = db->changes().current();
  ASSERT_TRUE(ApplyPendingSchemaMigrations(*db, root).status);
  ChangeLog::Since since = db->changes().since(before, kAllChangeGroups);
  EXPECT_TRUE(since.changed && since.allRows) << "a file may have changed any row";
  const uint64_t after = db->changes().current();
  ASSERT_TRUE(ApplyPendingSchemaMigrations(*db, root).status);
  EXPECT_EQ(db->changes().current(), after) << "nothing pending, nothing changed";
}

}  // namespace
}  // namespace vt::core
