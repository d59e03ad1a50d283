#pragma once
// Numbered schema changes shipped as files "migrations/NNNN_name.mysql.sql" (relative to the
// project root, the working directory) and recorded in vt_schema_migrations once applied.
#include <string>
#include <vector>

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
  int current = 0;  // highest applied version
  int target = 0;  // highest version among the files
  std::vector<SchemaMigrationMeta> pending;  // ascending version
  std::vector<int> applied;  // every recorded version, ascending, also those without a file
};

// JSON shapes served by the administrator's schema screen (empty lists as null).
Value toValue(const SchemaMigrationMeta& meta);
Value toValue(const SchemaMigrateStatus& status);

// The migration files in ascending version order; no directory gives an empty list.
Result<std::vector<SchemaMigrationMeta>> ListSchemaMigrations();
Result<SchemaMigrateStatus> GetSchemaMigrateStatus();
// Records the files as applied without running them (already recorded ones are skipped).
Status StampSchemaMigrations(const std::vector<SchemaMigrationMeta>& migrations);

struct SchemaApplyOutcome {
  std::vector<int> applied;  // versions applied by this call, also when it stopped part-way
  Status status;
};
// Runs the pending files in order under a process-wide lock; stops at the first failure.
SchemaApplyOutcome ApplyPendingSchemaMigrations();

// Start-up: on a fresh install (nothing recorded, lock present) stamps every file as applied.
// Does nothing without a published database.
Status EnsureSchemaMigrationsReady();

}  // namespace vt::db
