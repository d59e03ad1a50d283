/*
 * Compares the migration files with the versions recorded in a table, then runs the missing ones
 * or merely records them. statusOn makes the comparison, and both the status query and the apply
 * step start from it. What has been applied is remembered in the database alone; the process
 * shares nothing but a mutex. The table is created on demand before it is read or written, so the
 * entry points also work on a database that has no record of migrations yet.
 */
#include "db/migrations.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "db/database.h"
#include "db/schema_sql.h"
#include "platform/base/format.h"
#include "platform/base/log.h"

namespace vt::db {

namespace {

constexpr const char* kTable = "vt_schema_migrations";
constexpr const char* kInstallLock = "cache/install.lock";

// Orders threads of this process only; another process on the same database is not held back by
// it.
std::mutex applyMu;

Status ensureSchemaMigrationsTable(Database& db) {
  auto r =
      db.UpdatePrepared(strf("CREATE TABLE IF NOT EXISTS %s ("
                             "version INT(10) UNSIGNED NOT NULL, "
                             "name VARCHAR(128) NOT NULL DEFAULT '', "
                             "applied_at INT(10) UNSIGNED NOT NULL DEFAULT 0, "
                             "PRIMARY KEY (version)"
                             ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci",
                             kTable));
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<std::vector<int>> listAppliedSchemaVersions(Database& db) {
  auto rows = db.GetAllPrepared(strf("SELECT version FROM %s ORDER BY version ASC", kTable));
  if (!rows) return std::unexpected(rows.error());
  std::vector<int> out;
  for (const Row& row : *rows) {
    auto it = row.find("version");
    // Reads the column through schemaCount, so the version may arrive as a number or as text; a
    // row without the column counts as 0.
    out.push_back(static_cast<int>(schemaCount(it == row.end() ? Value() : it->second)));
  }
  return out;
}

Status recordMigration(Database& db, const SchemaMigrationMeta& m, int64_t appliedAt) {
  auto r = db.InsertPrepared(strf("INSERT INTO %s (version, name, applied_at) VALUES (?, ?, ?)", kTable),
                             {m.version, m.name, appliedAt});
  if (!r) return std::unexpected(r.error());
  return {};
}

Status stampOn(Database& db, const std::vector<SchemaMigrationMeta>& migrations) {
  if (auto st = ensureSchemaMigrationsTable(db); !st) return st;
  int64_t now = std::time(nullptr);
  for (const auto& m : migrations) {
    auto st = recordMigration(db, m, now);
    // The version is the primary key, so a duplicate means it is already recorded. Passing over it
    // lets stamping be repeated, or finished after an earlier call stopped half-way.
    if (!st && st.error().condition != DbCondition::DuplicateKey) return st;
  }
  return {};
}

Result<SchemaMigrateStatus> statusOn(Database& db, const std::filesystem::path& root) {
  if (auto st = ensureSchemaMigrationsTable(db); !st) return std::unexpected(st.error());
  auto files = ListSchemaMigrations(root);
  if (!files) return std::unexpected(files.error());
  auto applied = listAppliedSchemaVersions(db);
  if (!applied) return std::unexpected(applied.error());

  SchemaMigrateStatus out;
  out.applied = std::move(*applied);
  std::set<int> recorded(out.applied.begin(), out.applied.end());
  // The set is ordered, so its last element is the highest version. With nothing recorded, current
  // stays 0.
  if (!recorded.empty()) out.current = *recorded.rbegin();
  for (const auto& f : *files) {
    out.target = std::max(out.target, f.version);
    // Pending is decided by membership, not by comparing with current. With 1 and 3 recorded and
    // files 1 to 4, current is 3, target is 4, and both 2 and 4 are pending, so a file added late
    // with a lower number still runs.
    if (!recorded.count(f.version)) out.pending.push_back(f);
  }
  return out;
}

Result<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("open " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file is no error: copying nothing sets the fail bit of text, not a bad bit of in, and
  // the result is an empty string.
  if (in.bad()) return fail("read " + path + ": " + std::strerror(errno));
  return text.str();
}

// Continues the search behind each replacement, so inserted text is never searched again and the
// loop ends even if to contains from. from must not be empty, as an empty text matches at every
// position.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

}  // namespace

Value toValue(const SchemaMigrationMeta& m) {
  return Map{{"version", m.version}, {"name", m.name}, {"dialect", m.dialect}, {"filename", m.filename}};
}

Value toValue(const SchemaMigrateStatus& s) {
  Value pending;
  if (!s.pending.empty()) {
    List list;
    for (const auto& m : s.pending) list.push_back(toValue(m));
    pending = Value(std::move(list));
  }
  Value applied;
  if (!s.applied.empty()) applied = Value(List(s.applied.begin(), s.applied.end()));
  return Map{{"schema_current", s.current}, {"schema_target", s.target}, {"pending", pending}, {"applied", applied}};
}

Result<SchemaMigrateStatus> GetSchemaMigrateStatus(Database& db, const std::filesystem::path& root) {
  return statusOn(db, root);
}

Status StampSchemaMigrations(Database& db, const std::vector<SchemaMigrationMeta>& migrations) {
  return stampOn(db, migrations);
}

SchemaApplyOutcome ApplyPendingSchemaMigrations(Database& db, const std::filesystem::path& root) {
  // Taken before the status is read: a second caller that had to wait sees the versions the first
  // one recorded, instead of running the same files from an outdated pending list.
  std::lock_guard lock(applyMu);
  SchemaApplyOutcome out;
  auto status = statusOn(db, root);
  if (!status) return {{}, std::unexpected(status.error())};
  // Files run on connections of their own: whatever they changed, every kept value is renewed,
  // also after a failure part-way.
  struct RenewAll {
    Database& db;
    bool ran = false;
    ~RenewAll() {
      if (ran) db.changes().recordCommitted(ChangeSet::everything());
    }
  } renew{db};

  int64_t now = std::time(nullptr);
  for (const auto& m : status->pending) {
    auto text = readFile(m.path);
    if (!text) {
      out.status = fail(text.error().within("读取 " + m.filename));
      return out;
    }
    // Set before the run, not after it: a file that fails at its third statement has already
    // carried out two. It stays false when nothing was pending or the first file could not be
    // read, and then nothing is renewed.
    renew.ran = true;
    // A table written as __PREFIX__users in a file becomes vt_users here, before the text is split
    // into statements.
    if (auto st = execSchemaSQL(db, replaceAll(std::move(*text), "__PREFIX__", "vt_")); !st) {
      out.status = fail(st.error().within(strf("迁移 %04d (%s) 失败", m.version, m.name.c_str())));
      return out;
    }
    // Recorded only once the whole file has run. A version whose file or record fails stays
    // pending, and the next call starts that file again from its first statement.
    if (auto st = recordMigration(db, m, now); !st) {
      out.status = fail(st.error().within(strf("记录迁移 %04d 失败", m.version)));
      return out;
    }
    out.applied.push_back(m.version);
    logf("[schema] applied %04d_%s", m.version, m.name.c_str());
  }
  return out;
}

Status EnsureSchemaMigrationsReady(Database& db, const std::filesystem::path& root) {
  if (auto st = ensureSchemaMigrationsTable(db); !st) return st;
  auto applied = listAppliedSchemaVersions(db);
  if (!applied) return std::unexpected(applied.error());
  struct stat lockInfo;
  // Stamping needs both an empty record and the lock file. Once one version is recorded this
  // returns early at each start, and any failure of stat counts as no lock file.
  if (!applied->empty() || stat((root / kInstallLock).c_str(), &lockInfo) != 0) return {};

  auto files = ListSchemaMigrations(root);
  if (!files) return std::unexpected(files.error());
  if (files->empty()) return {};
  if (auto st = stampOn(db, *files); !st) return st;
  // The list is ascending and not empty at this point, so its last entry holds the highest
  // version.
  logf("[schema] baseline stamped to %d (%zu files)", files->back().version, files->size());
  return {};
}

}  // namespace vt::db
