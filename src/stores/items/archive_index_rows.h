#pragma once
// The index of archive files: the state columns of vt_item_files and the listed entries
// (vt_item_archive_entries).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

// One listed path of an archive.
struct ArchiveEntry {
  std::string relPath;
  bool isDir = false;
  int64_t sizeBytes = 0;
  int64_t compressedSize = 0;
};

// The archive's entries in listing order.
[[nodiscard]] Result<std::vector<ArchiveEntry>> archiveEntries(db::SqlRunner& db, int64_t fileID);
// Deletes the archive's entries by primary key: a delete by file_id would lock the index gap, and
// two runs for different files inserting into the same gap would deadlock each other.
[[nodiscard]] Status clearArchiveEntries(db::SqlRunner& tx, int64_t fileID);
// Inserts the entries, many rows per statement, in listing order; itemID 0 is stored as NULL.
// Run both in one transaction: the entries change at once.
[[nodiscard]] Status insertArchiveEntries(db::SqlRunner& tx, int64_t fileID, int64_t itemID,
                                          const std::vector<ArchiveEntry>& entries, int64_t createdAt);
// The entries take the item id (NULL for ids below 1).
[[nodiscard]] Result<int64_t> setArchiveEntriesItem(db::SqlRunner& db, int64_t fileID, int64_t itemID);

// The index state columns as stored; none when the file is absent.
struct ArchiveIndexColumns {
  std::string indexStatus;
  std::string indexError;
};
[[nodiscard]] Result<std::optional<ArchiveIndexColumns>> archiveIndexColumns(db::SqlRunner& db, int64_t fileID);

// Back to "pending" with error, source ETag and time cleared; archives only. The second only
// while the stored state is still fromState. Rows changed.
[[nodiscard]] Result<int64_t> markArchivePending(db::SqlRunner& db, int64_t fileID);
[[nodiscard]] Result<int64_t> markArchivePendingFrom(db::SqlRunner& db, int64_t fileID, std::string_view fromState);
[[nodiscard]] Result<int64_t> markArchiveIndexing(db::SqlRunner& db, int64_t fileID);
[[nodiscard]] Result<int64_t> markArchiveFailed(db::SqlRunner& db, int64_t fileID, std::string_view error);
[[nodiscard]] Result<int64_t> markArchiveIndexed(db::SqlRunner& tx, int64_t fileID, std::string_view sourceEtag,
                                                 int64_t indexedAt);

// Ready archives whose index is not ready (never made, pending, failed or in a run), by id.
struct ArchiveAwaitingIndex {
  int64_t fileID = 0;
  std::string indexStatus;  // as stored
};
[[nodiscard]] Result<std::vector<ArchiveAwaitingIndex>> archivesAwaitingIndex(db::SqlRunner& db);

}  // namespace vt::stores
