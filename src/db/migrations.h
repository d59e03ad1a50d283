#pragma once
// Numbered schema changes shipped as files "migrations/NNNN_name.mysql.sql" under the project
// root and recorded in vt_schema_migrations once applied. Each function works on the database and
// the project root it is given.
#include <filesystem>
#include <string>
#include <vector>

#include "db/database.h"
#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::db {

struct SchemaMigrationMeta {
  int version = 0;
  std::string name;
  std::string dialect = "mysql";
  std::string filename;
  std::string path;  // not serialised

  bool operator==(const SchemaMigrationMeta&) const = default;
};

struct SchemaMigrateStatus {
  int current = 0;                           // highest applied version
  int target = 0;                            // highest version among the files
  std::vector<SchemaMigrationMeta> pending;  // ascending version
  std::vector<int> applied;                  // every recorded version, ascending, also those without a file
};

// JSON shapes served by the administrator's schema screen (empty lists as null).
Value toValue(const SchemaMigrationMeta& meta);
Value toValue(const SchemaMigrateStatus& status);

// The migration files under root in ascending version order; no directory gives an empty list.
Result<std::vector<SchemaMigrationMeta>> ListSchemaMigrations(const std::filesystem::path& root);
Result<SchemaMigrateStatus> GetSchemaMigrateStatus(Database& db, const std::filesystem::path& root);
// Records the files as applied without running them (already recorded ones are skipped).
Status StampSchemaMigrations(Database& db, const std::vector<SchemaMigrationMeta>& migrations);

struct SchemaApplyOutcome {
  std::vector<int> applied;  // versions applied by this call, also when it stopped part-way
  Status status;
};
// Runs the pending files in order under a process-wide lock; stops at the first failure. What
// the files changed cannot be told: every value kept from the database is renewed.
SchemaApplyOutcome ApplyPendingSchemaMigrations(Database& db, const std::filesystem::path& root);

// Start-up: on a fresh install (nothing recorded, root's cache/install.lock present) stamps every
// file as applied.
Status EnsureSchemaMigrationsReady(Database& db, const std::filesystem::path& root);

}  // namespace vt::db
