/*
 * Makes a schema refuse row changes by putting three triggers on each base table, each raising the
 * server's read-only error, and drops them again on destruction.
 */
#include "support/read_only_database.h"

#include <gtest/gtest.h>

#include "db/convert.h"

namespace vt::test {

namespace {

constexpr const char* kRefusal =
    "SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO = 1290, MESSAGE_TEXT = 'The MariaDB server is running with the "
    "--read-only option so it cannot execute this statement'";

}  // namespace

ReadOnlyDatabase::ReadOnlyDatabase(std::shared_ptr<mysql::Pool> pool) : pool_(std::move(pool)) {
  auto tables = pool_->query(
      "SELECT table_name AS name FROM information_schema.tables WHERE table_schema = DATABASE() AND "
      "table_type = 'BASE TABLE'");
  if (!tables) {
    ADD_FAILURE() << "listing the tables: " << tables.error().message;
    return;
  }
  for (const auto& row : tables->rows) {
    const std::string table = db::toString(row.at("name"));
    for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
      std::string trigger = "ro_" + table + "_" + std::string(1, event[0]);
      auto made = pool_->exec("CREATE TRIGGER `" + trigger + "` BEFORE " + event + " ON `" + table + "` FOR EACH ROW " +
                              kRefusal);
      if (!made) {
        ADD_FAILURE() << trigger << ": " << made.error().message;
        return;
      }
      // A name is recorded once its trigger exists, so the destructor also cleans up after a
      // constructor that stopped halfway. For a table "t" the names are ro_t_I, ro_t_U and ro_t_D.
      triggers_.push_back(std::move(trigger));
    }
  }
  // Reached only when every trigger was made; a schema without base tables still leaves this
  // false.
  refusing_ = !triggers_.empty();
}

ReadOnlyDatabase::~ReadOnlyDatabase() {
  for (const std::string& trigger : triggers_) {
    // IF EXISTS covers a table the test dropped, since its triggers went with it.
    auto dropped = pool_->exec("DROP TRIGGER IF EXISTS `" + trigger + "`");
    EXPECT_TRUE(dropped) << trigger << ": " << (dropped ? "" : dropped.error().message);
  }
}

}  // namespace vt::test
