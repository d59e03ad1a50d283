#pragma once
// The mail benchmarks' own schema on the test server (scripts/services/mariadb.sh prints the
// environment read here), made again with the outbox table as the install script defines it. A
// failure ends the benchmark with a line on stderr.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "db/database.h"

namespace vt::bench {

// The variable's value; ends the benchmark when it is not set.
inline std::string requiredEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) {
    std::fprintf(stderr, "%s is not set (scripts/services/mariadb.sh and smtp.sh print it)\n", name);
    std::exit(2);
  }
  return value;
}

inline void must(const Status& st, const char* what) {
  if (st) return;
  std::fprintf(stderr, "%s: %s\n", what, st.error().message.c_str());
  std::exit(1);
}

inline void run(db::Database& db, const std::string& sql) {
  auto done = db.UpdatePrepared(sql);
  if (!done) must(std::unexpected(done.error()), sql.c_str());
}

inline db::DatabaseConfig schemaConfig(const std::string& schema) {
  db::DatabaseConfig c;
  c.host = requiredEnv("VANTREL_TEST_MYSQL_HOST");
  c.port = requiredEnv("VANTREL_TEST_MYSQL_PORT");
  c.user = requiredEnv("VANTREL_TEST_MYSQL_USER");
  c.password = requiredEnv("VANTREL_TEST_MYSQL_PASSWORD");
  c.database = schema;
  return c;
}

inline std::shared_ptr<db::Database> openSchema(const std::string& schema) {
  auto opened = db::OpenMySQL(schemaConfig(schema));
  if (!opened) must(std::unexpected(opened.error()), "database");
  return *opened;
}

// `schema` dropped and made again, holding vt_mail_outbox as the install script of the source tree
// `source` creates it.
inline void freshOutboxSchema(const std::string& schema, const std::filesystem::path& source) {
  auto admin = db::OpenMySQL(schemaConfig(""));
  if (!admin) must(std::unexpected(admin.error()), "database server");
  run(**admin, "DROP DATABASE IF EXISTS " + schema);
  run(**admin, "CREATE DATABASE " + schema);
  (void)(*admin)->Close();
  std::ifstream in(source / "install" / "database.sql");
  std::stringstream script;
  script << in.rdbuf();
  const std::string text = script.str();
  const std::size_t start = text.find("CREATE TABLE `vt_mail_outbox`");
  if (start == std::string::npos) must(fail("no vt_mail_outbox in install/database.sql"), "schema");
  auto db = openSchema(schema);
  run(*db, text.substr(start, text.find(';', start) - start));
  (void)db->Close();
}

}  // namespace vt::bench
