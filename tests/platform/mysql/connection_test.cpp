/*
 * Drives one real database connection through what its callers rely on: values read back by column
 * type, arguments bound to placeholders, counts of affected rows, errors sorted into conditions,
 * and a check of options before connecting. The fixture opens the connection once the base class
 * has set up the database, and its helpers run a setup statement or fetch a single row. Tests that
 * need tables create them on that connection first. The last test uses no fixture, because its
 * open must fail before a server matters.
 */
#include "platform/mysql/connection.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/test_db.h"

namespace vt::mysql {
namespace {

class MysqlConnectionTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    test::DatabaseTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before going on to connect.
    if (IsSkipped() || HasFatalFailure()) return;
    auto c = Connection::open(test::connectOptions(dbConfig));
    // Returns before the dereference below when the open fails; GoogleTest then does not run the
    // test body, so no test meets a null conn.
    ASSERT_TRUE(c) << c.error().message;
    conn = std::move(*c);
  }

  // A fatal failure here leaves only this helper: the calling test is marked failed but goes on
  // with its next statement.
  void run(std::string_view sql, const Args& args = {}) {
    auto r = conn->exec(sql, args);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }

  Row onlyRow(std::string_view sql, const Args& args = {}) {
    auto rs = conn->query(sql, args);
    // The fatal ASSERT macros need a function returning void, so failures are recorded here
    // without leaving, and the caller gets an empty Row.
    EXPECT_TRUE(rs) << rs.error().message;
    if (!rs || rs->rows.size() != 1) {
      ADD_FAILURE() << "expected one row from " << sql;
      return {};
    }
    return rs->rows.front();
  }

  std::unique_ptr<Connection> conn;
};

// Turns calendar fields into a Time in the process's own time zone, which is how DATETIME and DATE
// values are expected back. struct tm counts years from 1900 and months from 0, so 2024 and 3
// become 124 and 2.
Time localTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value makes mktime work out whether daylight saving time applies; 0 would put
  // summer times an hour off in zones that have it.
  t.tm_isdst = -1;
  return Time{static_cast<int64_t>(mktime(&t))};
}

TEST_F(MysqlConnectionTest, ColumnTypesArriveAsTheirValueKinds) {
  run("CREATE TABLE kinds (i INT, neg BIGINT, tiny TINYINT UNSIGNED, ubig BIGINT UNSIGNED, "
      "ubig_small BIGINT UNSIGNED, d DOUBLE, f FLOAT, dec_col DECIMAL(10,2), v VARCHAR(20), b BLOB, "
      "n INT NULL, dt DATETIME, day DATE, tm TIME, j JSON, y YEAR, e ENUM('x','y'))");
  run("INSERT INTO kinds VALUES (42, -9223372036854775808, 255, 18446744073709551615, 7, 2.5, 1.1, "
      "12.30, 'héllo', x'00ff41', NULL, '2024-03-05 06:07:08', '2024-03-05', '-01:02:03', "
      "'{\"a\": 1}', 2024, 'y')");
  Row r = onlyRow("SELECT * FROM kinds");

  struct Case {
    const char* column;
    Value expected;
  };
  // DECIMAL, TIME and JSON are expected as text, so 12.30 keeps its trailing zero and the time its
  // sign, while DATE becomes local midnight. The BLOB value needs an explicit length because its
  // first byte is zero, and its literal is split because an A right after \xff would be read as
  // another hex digit.
  const Case cases[] = {
      {"i", Value(42)},
      {"neg", Value(INT64_MIN)},
      {"tiny", Value(255)},
      // Beyond the signed range an unsigned value cannot be an integer: it comes as its digits.
      {"ubig", Value("18446744073709551615")},
      {"ubig_small", Value(7)},
      {"d", Value(2.5)},
      {"f", Value(1.1)},
      {"dec_col", Value("12.30")},
      {"v", Value("héllo")},
      {"b", Value(std::string("\0\xff"
                              "A",
                              3))},
      {"n", Value()},
      {"dt", Value(localTime(2024, 3, 5, 6, 7, 8))},
      {"day", Value(localTime(2024, 3, 5, 0, 0, 0))},
      {"tm", Value("-01:02:03")},
      {"j", Value("{\"a\": 1}")},
      {"y", Value(2024)},
      {"e", Value("y")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(r.count(c.column)) << c.column;
    EXPECT_EQ(r[c.column], c.expected) << c.column << " came as " << r[c.column].print();
  }
  // With all 17 names found above, an equal size shows that the row holds no further columns.
  EXPECT_EQ(r.size(), std::size(cases));
}

TEST_F(MysqlConnectionTest, ArgumentsTravelAsParametersOfEveryKind) {
  run("CREATE TABLE args (id INT AUTO_INCREMENT PRIMARY KEY, s TEXT, i BIGINT, d DOUBLE, dt DATETIME, "
      "flag TINYINT, n INT NULL)");
  // The length is given because the text has a zero byte after 37 characters, where building it
  // from the pointer alone would stop. The quotes would change the statement if the text were
  // pasted into it and not bound.
  const std::string hostile = std::string("it's \"quoted\"; DROP TABLE args; -- \\ \0 end", 42);
  Time when = localTime(2023, 12, 31, 23, 59, 58);
  auto ins = conn->exec("INSERT INTO args (s, i, d, dt, flag, n) VALUES (?, ?, ?, ?, ?, ?)",
                        {hostile, INT64_MAX, -0.125, when, true, nullptr});
  ASSERT_TRUE(ins) << ins.error().message;
  EXPECT_EQ(ins->lastInsertId, 1);
  EXPECT_EQ(ins->affectedRows, 1);

  // Binds the same two values in the WHERE clause, so the row is found only if they compare equal
  // to what the insert stored.
  Row r = onlyRow("SELECT s, i, d, dt, flag, n FROM args WHERE s = ? AND i = ?", {hostile, INT64_MAX});
  EXPECT_EQ(r["s"], Value(hostile));
  EXPECT_EQ(r["i"], Value(INT64_MAX));
  EXPECT_EQ(r["d"], Value(-0.125));
  EXPECT_EQ(r["dt"], Value(when));
  // The bool went into a TINYINT column, so it comes back as the integer 1.
  EXPECT_EQ(r["flag"], Value(1));
  EXPECT_TRUE(r["n"].isNull());

  Row html = onlyRow("SELECT ? AS h", {Value(TrustedHtml{"<b>x</b>"})});
  EXPECT_EQ(html["h"], Value("<b>x</b>"));
}

TEST_F(MysqlConnectionTest, ArgumentMistakesAreErrorsNotQueries) {
  auto wrongCount = conn->query("SELECT ? + ?", {1});
  ASSERT_FALSE(wrongCount);
  EXPECT_EQ(wrongCount.error().message, "sql: expected 2 arguments, got 1");

  auto list = conn->query("SELECT ?", {Value(List{1, 2})});
  ASSERT_FALSE(list);
  EXPECT_FALSE(conn->broken());
  // The connection stays usable after both.
  EXPECT_EQ(onlyRow("SELECT 1 AS one")["one"], Value(1));
}

TEST_F(MysqlConnectionTest, AffectedRowsCountChangedRowsNotMatchedOnes) {
  run("CREATE TABLE counts (id INT PRIMARY KEY, v INT)");
  run("INSERT INTO counts VALUES (1, 5), (2, 5), (3, 6)");
  // Rows 1 and 2 match but already hold 5, so nothing changes and the count is 0.
  auto same = conn->exec("UPDATE counts SET v = ? WHERE v = ?", {5, 5});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->affectedRows, 0);
  // All three rows match, but row 3 already holds 6, so only rows 1 and 2 are counted.
  auto changed = conn->exec("UPDATE counts SET v = ? WHERE id >= ?", {6, 1});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->affectedRows, 2);
}

TEST_F(MysqlConnectionTest, TextOfAnyLengthIsReadWhole) {
  run("CREATE TABLE texts (id INT PRIMARY KEY, body LONGTEXT)");
  const std::string big(1 << 20, 'x');
  // The short text following the 1,048,576-byte one would come back wrong if a read kept the
  // length or content of the row before it.
  const std::vector<std::string> bodies = {"", "a", big, "tail"};
  for (size_t i = 0; i < bodies.size(); ++i) {
    run("INSERT INTO texts VALUES (?, ?)", {static_cast<int64_t>(i), bodies[i]});
  }
  auto rs = conn->query("SELECT body FROM texts ORDER BY id", {});
  ASSERT_TRUE(rs) << rs.error().message;
  ASSERT_EQ(rs->rows.size(), bodies.size());
  for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(rs->rows[i]["body"].asString(), bodies[i]) << i;
}

TEST_F(MysqlConnectionTest, ColumnsKeepResultOrderAndTheLaterOfTwoNamesWins) {
  auto rs = conn->query("SELECT 1 AS b, 2 AS a, 3 AS b", {});
  ASSERT_TRUE(rs);
  // The column list keeps both entries named b, while a lookup by name in the row can give only
  // one value, the 3.
  EXPECT_EQ(rs->columns, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(rs->rows.at(0)["b"], Value(3));
}

// Callers act on what a failure means (run a transaction again, tolerate a row that is already
// there, hint at a missing migration), which is read from the server's error number, never from
// its text.
TEST_F(MysqlConnectionTest, ServerErrorsCarryTheirConditionByNumber) {
  run("CREATE TABLE uniq (id INT PRIMARY KEY, name VARCHAR(8), UNIQUE KEY uk_name (name))");
  run("INSERT INTO uniq VALUES (1, 'a')");
  struct Case {
    const char* sql;
    Args args;
    const char* messageStart;
    DbCondition condition;
  };
  // Row (1, 'a') exists, so the first case collides on the primary key and the second on uk_name,
  // and both report 1062. A syntax error maps to no condition, which leaves callers only its
  // message.
  const Case cases[] = {
      {"INSERT INTO uniq VALUES (?, 'b')", {1}, "Error 1062 (23000): Duplicate entry", DbCondition::DuplicateKey},
      {"INSERT INTO uniq VALUES (2, ?)", {"a"}, "Error 1062 (23000): Duplicate entry", DbCondition::DuplicateKey},
      {"SELECT * FROM no_such_table WHERE id = ?", {1}, "Error 1146 (42S02): ", DbCondition::MissingTable},
      {"SELECT missing_column FROM uniq WHERE id = ?", {1}, "Error 1054 (42S22): ", DbCondition::MissingColumn},
      {"SELEC ?", {1}, "Error 1064 (42000): ", DbCondition::None},
  };
  for (const Case& c : cases) {
    auto r = conn->query(c.sql, c.args);
    ASSERT_FALSE(r) << c.sql;
    EXPECT_TRUE(r.error().message.starts_with(c.messageStart)) << r.error().message;
    EXPECT_EQ(r.error().condition, c.condition) << c.sql;
    EXPECT_FALSE(conn->broken()) << c.sql;
  }

  // What the schema import tolerates or explains: things that exist, and foreign keys.
  run("CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB");
  // The foreign key needs parent to exist first. With child 1 pointing at parent 1, both
  // directions can fail below: a child naming the absent parent 7 gives 1452, and deleting parent
  // 1 gives 1451.
  run("CREATE TABLE child (id INT PRIMARY KEY, parent_id INT, FOREIGN KEY (parent_id) REFERENCES parent (id)) "
      "ENGINE=InnoDB");
  run("INSERT INTO parent VALUES (1)");
  run("INSERT INTO child VALUES (1, 1)");
  // These run through exec, the first three without arguments, so the mapping is checked there as
  // well as for query.
  const Case statements[] = {
      {"CREATE TABLE uniq (id INT)", {}, "Error 1050 (42S01): ", DbCondition::AlreadyExists},
      {"ALTER TABLE uniq ADD COLUMN name INT", {}, "Error 1060 (42S21): ", DbCondition::AlreadyExists},
      {"CREATE INDEX uk_name ON uniq (id)", {}, "Error 1061 (42000): ", DbCondition::AlreadyExists},
      {"INSERT INTO child VALUES (2, ?)", {7}, "Error 1452 (23000): ", DbCondition::ForeignKey},
      {"DELETE FROM parent WHERE id = ?", {1}, "Error 1451 (23000): ", DbCondition::ForeignKey},
  };
  for (const Case& c : statements) {
    auto r = conn->exec(c.sql, c.args);
    ASSERT_FALSE(r) << c.sql;
    EXPECT_TRUE(r.error().message.starts_with(c.messageStart)) << r.error().message;
    EXPECT_EQ(r.error().condition, c.condition) << c.sql;
  }

  // A lock held by another connection: waiting for it times out.
  auto holder = Connection::open(test::connectOptions(dbConfig));
  ASSERT_TRUE(holder) << holder.error().message;
  // With autocommit the update would release its row lock at once; the open transaction holds it
  // until the ROLLBACK.
  ASSERT_TRUE((*holder)->exec("START TRANSACTION", {}));
  ASSERT_TRUE((*holder)->exec("UPDATE uniq SET name = ? WHERE id = 1", {"held"}));
  // SET STATEMENT is MariaDB syntax that applies a setting to this one statement, so the wait ends
  // after about a second and the session's own timeout stays as it was.
  auto waited =
      conn->exec("SET STATEMENT innodb_lock_wait_timeout = 1 FOR UPDATE uniq SET name = ? WHERE id = 1", {"waiter"});
  ASSERT_FALSE(waited);
  EXPECT_TRUE(waited.error().message.starts_with("Error 1205 ")) << waited.error().message;
  EXPECT_EQ(waited.error().condition, DbCondition::LockConflict);
  ASSERT_TRUE((*holder)->exec("ROLLBACK", {}));

  // No server to reach.
  ConnectOptions nowhere = test::connectOptions(dbConfig);
  // The MySQL client library takes the name localhost to mean a Unix socket and ignores the port;
  // a numeric address makes it try TCP port 1.
  nowhere.host = "127.0.0.1";
  nowhere.port = 1;
  auto unreachable = Connection::open(nowhere);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().condition, DbCondition::Unreachable) << unreachable.error().message;
}

TEST_F(MysqlConnectionTest, StatementsWithoutArgumentsMayBeUnpreparable) {
  // LOCK TABLES cannot be prepared; without arguments it runs over the text protocol.
  run("CREATE TABLE locked (id INT)");
  run("LOCK TABLES locked WRITE");
  run("UNLOCK TABLES");
}

TEST(MysqlConnectionOpenTest, UnsafeCharsetNamesAreRefusedBeforeConnecting) {
  ConnectOptions o;
  o.charset = "utf8mb4; DROP DATABASE x";
  auto c = Connection::open(o);
  ASSERT_FALSE(c);
  // The exact text shows that the charset check refused the options, since a failed connect would
  // report something else.
  EXPECT_EQ(c.error().message, "invalid charset utf8mb4; DROP DATABASE x");
}

}  // namespace
}  // namespace vt::mysql
