/*
 * Brings an installed schema up to date by creating tables it lacks. applySchemaPatches first
 * checks that the schema is installed at all, then creates the announcements table and leaves the
 * change feed's tables to their own function. The first failure ends the sequence, and a later
 * call can simply repeat it because tables already present are left alone.
 */
#include "db/schema_patch.h"

#include "db/changes/change_feed.h"
#include "db/schema_sql.h"
#include "platform/base/log.h"

namespace vt::db {

namespace {

constexpr const char* kCreateAnnouncements = R"(CREATE TABLE IF NOT EXISTS vt_announcements (
  id BIGINT(20) NOT NULL AUTO_INCREMENT,
  show_in_nav TINYINT(1) NOT NULL DEFAULT 0,
  nav_text_color VARCHAR(32) NOT NULL DEFAULT '',
  sort_order INT(11) NOT NULL DEFAULT 0,
  status INT(11) NOT NULL DEFAULT 0,
  title VARCHAR(255) NOT NULL DEFAULT '',
  body MEDIUMTEXT NULL,
  published_at INT(11) NOT NULL DEFAULT 0,
  created_at INT(11) NOT NULL DEFAULT 0,
  updated_at INT(11) NOT NULL DEFAULT 0,
  created_by BIGINT(20) NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_vt_announce_nav (show_in_nav, status, sort_order),
  KEY idx_vt_announce_pub (status, published_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci)";

}  // namespace

Status applySchemaPatches(Database& db) {
  auto users = countTablesNamed(db, "vt_users");
  if (!users) return std::unexpected(users.error());
  if (*users == 0) return {};  // not installed yet: the install wizard creates the schema
  if (auto st = ensureAnnouncementsTable(db); !st) return st;
  return ensureChangeFeedTables(db);
}

Status ensureAnnouncementsTable(Database& db) {
  auto existing = countTablesNamed(db, "vt_announcements");
  if (!existing) return std::unexpected(existing.error());
  // The count keeps the log line below to starts where the table was missing. IF NOT EXISTS in the
  // statement still covers another process that creates it between the count and the create.
  if (*existing > 0) return {};
  if (auto r = db.UpdatePrepared(kCreateAnnouncements); !r) return std::unexpected(r.error());
  logLine("[db] schema patch: created vt_announcements");
  return {};
}

}  // namespace vt::db
