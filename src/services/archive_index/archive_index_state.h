#pragma once
// The stored index state of archive files and the ways callers ask for an indexing run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "platform/base/value.h"
#include "services/archive_index/archive_index_queue.h"
#include "services/background/background_work.h"
#include "services/downloads/download_views.h"

namespace vt::services {

struct ArchiveIndexState {
  std::string status;  // trimmed, lower-cased; empty when never indexed or the file is absent
  std::string error;   // trimmed
};
Result<ArchiveIndexState> archiveIndexMeta(db::SqlRunner& db, int64_t fileID);

// Back to "pending" with error, source ETag and time cleared; archives only.
[[nodiscard]] Status resetArchiveIndexPending(db::SqlRunner& db, int64_t fileID);
// The same, only while the stored state is still `fromState`, so a run that started meanwhile
// is not reset; whether the row changed (a failed statement is logged).
bool resetArchiveIndexPendingFrom(db::SqlRunner& db, int64_t fileID, std::string_view fromState);

// Queues the archive unless it is indexed ("ready"), being indexed or already queued; a file
// never indexed is reset to "pending" first. A failed one is queued again at once when
// `retryFailed` (its owner or an administrator is looking); for other visitors only after
// kFailedArchiveRetrySeconds, and then at most once per that period, so that page views and tree
// requests do not restart a failing index over and over.
void kickArchiveIndexIfNeeded(db::SqlRunner& db, int64_t fileID, bool retryFailed);
// The same for a state the caller has just read (index_status as stored); the state after the
// kick, trimmed and lower-cased ("pending" once a never-indexed file was reset).
std::string kickArchiveIndexFromState(db::SqlRunner& db, int64_t fileID, std::string_view storedState,
                                      bool retryFailed);

inline constexpr int64_t kFailedArchiveRetrySeconds = 900;
// Whether a visitor's view may re-queue the failed archive now: false when this process first
// sees it, then true once per waiting period. Kept in memory: the sweeps retry every failed
// archive in turn anyway.
bool visitorMayRetryFailedArchive(int64_t fileID, int64_t now);

// Failed archives queued again by one sweep at most: a store that refuses every archive must
// not turn each sweep into a run per failed archive.
inline constexpr std::size_t kFailedArchivesPerSweep = 100;
// Where the retry of failed archives goes on: the next sweep starts after this file id.
struct FailedArchiveCursor {
  int64_t afterID = 0;
};

// Queues on `queue` every ready archive that was never indexed or is pending, and up to `failedBudget`
// failed ones, the next in id order after the cursor (wrapping around to the first), which moves
// past them; so every failed archive is retried in turn however many there are. `atStart` (no
// run of this process can exist yet) also takes up again the archives a previous process left
// "indexing". The number queued.
std::size_t SweepArchiveIndexes(db::SqlRunner& db, ArchiveIndexQueue& queue, FailedArchiveCursor& cursor,
                                std::size_t failedBudget, bool atStart);
// A sweep at start-up, then one every kFailedArchiveRetrySeconds, on `background` (its timer keeps
// the time until it stops); the sweeps keep the database and the queue.
void StartArchiveIndexSweep(std::shared_ptr<db::Database> db, std::shared_ptr<ArchiveIndexQueue> queue,
                            BackgroundWork& background);

// The file's entry rows take the item id (NULL for ids below 1).
void SyncArchiveEntryItemID(db::SqlRunner& db, int64_t fileID, int64_t itemID);

// After a save that bound files to the item: every archive among them that the item holds
// hands the item id to its entries; each archive is queued by its state (never indexed or
// failed: reset, then queued; pending: queued; indexing or ready: left alone).
void queueItemArchives(db::SqlRunner& db, int64_t itemID, const std::vector<int64_t>& fileIDs);

// The item's primary archive: the first download row's file that is a ready archive the item
// may offer (bound to it or to an item it replaces), else the item's archive_file_id when it is
// one; 0 when none. Files bound to any other item never count, whatever the rows name.
Result<int64_t> resolvePrimaryArchiveFileID(db::SqlRunner& db, int64_t itemID, const stores::ItemRecord& item);
// The same among rows and files already read; none when there is no such archive.
const stores::ItemFile* primaryArchiveFile(const downloads::ItemDownloadFiles& loaded, const stores::ItemRecord& item);

}  // namespace vt::services
