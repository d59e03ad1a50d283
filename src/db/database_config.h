#pragma once
// The `database` section of config.json: how to reach the site's MySQL schema.
#include <cstdint>
#include <string>

namespace vt::db {

struct DatabaseConfig {
  std::string host;
  std::string port;  // text in the file, not a number
  std::string user;
  std::string password;
  std::string database;      // schema name
  std::string charset;       // "" becomes "utf8mb4" at load
  std::string collation;     // "" becomes "utf8mb4_unicode_ci" at load
  int64_t maxOpenConns = 0;  // 0 or less: 30 at connect
  int64_t maxIdleConns = 0;  // 0 or less: as many as maxOpenConns at connect
  // How long a statement waits for a row lock; 0: the site's bound (kLockWaitSeconds). Not read from
  // the file: a test that holds rows locked shortens it for its own pool.
  unsigned lockWaitSeconds = 0;

  bool operator==(const DatabaseConfig&) const = default;
};

}  // namespace vt::db
