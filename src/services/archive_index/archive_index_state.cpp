/*
 * Reads and resets the stored index state of archives and decides when one goes to the indexing
 * queue. Page views come in through the kick functions, saves through queueItemArchives, and a
 * repeating sweep picks up what these left behind. A never-indexed archive is first moved to
 * "pending" by an update conditional on its old state, and is queued only if that changed the row.
 * The last two functions choose an item's primary archive.
 */
#include "services/archive_index/archive_index_state.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "db/convert.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/downloads/download_rows.h"
#include "stores/items/archive_index_rows.h"
#include "stores/items/item_file_reads.h"

namespace vt::services {

using namespace db;

namespace {

// When visitors first saw each failed archive, or last retried it; entries past their waiting
// period are dropped whenever the map grows large, which only delays their next retry.
class VisitorRetryClock {
 public:
  // With a wait of 900 seconds, a file first seen at 1000 is refused then and at 1899, allowed at
  // 1900, and next allowed at 2800.
  bool allow(int64_t fileID, int64_t now) {
    std::lock_guard lock(mu_);
    if (last_.size() >= kPruneAt) {
      // Only expired entries go, so the map can grow past 4096 while its entries are recent. If
      // the file asked about is among those dropped, this call counts as a first sighting again.
      std::erase_if(last_, [&](const auto& entry) { return now - entry.second >= kFailedArchiveRetrySeconds; });
    }
    // The first sighting starts the waiting period: a failure is not retried on the next view.
    auto [it, inserted] = last_.try_emplace(fileID, now);
    if (inserted || now - it->second < kFailedArchiveRetrySeconds) return false;
    it->second = now;
    return true;
  }

 private:
  static constexpr size_t kPruneAt = 4096;
  std::mutex mu_;
  std::unordered_map<int64_t, int64_t> last_;
};

}  // namespace

bool visitorMayRetryFailedArchive(int64_t fileID, int64_t now) {
  // One clock for the whole process, shared by all callers.
  static VisitorRetryClock clock;
  return clock.allow(fileID, now);
}

Result<ArchiveIndexState> archiveIndexMeta(SqlRunner& db, int64_t fileID) {
  if (fileID < 1) return ArchiveIndexState{};
  auto columns = stores::archiveIndexColumns(db, fileID);
  if (!columns) return std::unexpected(columns.error());
  // A missing row gives the same empty state as a file never indexed; only a failed read is an
  // error.
  if (!*columns) return ArchiveIndexState{};
  return ArchiveIndexState{lowerAsciiTrimmed((*columns)->indexStatus), utf8::trimmedCopy((*columns)->indexError)};
}

Status resetArchiveIndexPending(SqlRunner& db, int64_t fileID) {
  auto st = stores::markArchivePending(db, fileID);
  if (!st) return std::unexpected(st.error());
  return {};
}

bool resetArchiveIndexPendingFrom(SqlRunner& db, int64_t fileID, std::string_view fromState) {
  auto changed = stores::markArchivePendingFrom(db, fileID, fromState);
  if (!changed) {
    logf("[archive_index] file_id=%lld reset: %s", static_cast<long long>(fileID), changed.error().message.c_str());
    return false;
  }
  // No changed row means the state moved on since it was read, so callers must not queue on a
  // false result.
  return *changed > 0;
}

void kickArchiveIndexIfNeeded(SqlRunner& db, int64_t fileID, bool retryFailed) {
  if (fileID < 1) return;
  auto meta = archiveIndexMeta(db, fileID);
  if (!meta) {
    logf("[archive_index] file_id=%lld state: %s", static_cast<long long>(fileID), meta.error().message.c_str());
    return;
  }
  kickArchiveIndexFromState(db, fileID, meta->status, retryFailed);
}

std::string kickArchiveIndexFromState(SqlRunner& db, int64_t fileID, std::string_view storedState, bool retryFailed) {
  std::string state = lowerAsciiTrimmed(storedState);
  if (fileID < 1 || state == "ready" || state == "indexing") return state;
  // Asked before the retry clock, so a view of an archive already queued does not use up its
  // retry.
  if (archiveIndexInFlight(fileID)) return state;
  // The clock is consulted only for visitors; a view with retryFailed neither starts nor resets
  // the waiting period.
  if (state == "failed" && !retryFailed && !visitorMayRetryFailedArchive(fileID, std::time(nullptr))) return state;
  if (state.empty()) {
    // On a lost race or a failed update the empty state is returned and nothing is queued.
    if (!resetArchiveIndexPendingFrom(db, fileID, state)) return state;
    state = "pending";
  }
  // A refusal by the queue is ignored, as the stored state lets a later sweep find the file. A
  // failed archive is queued without a reset, so "failed" is still returned.
  EnqueueArchiveIndex(fileID);
  return state;
}

std::size_t SweepArchiveIndexes(SqlRunner& db, ArchiveIndexQueue& queue, FailedArchiveCursor& cursor,
                                std::size_t failedBudget, bool atStart) {
  auto rows = stores::archivesAwaitingIndex(db);
  if (!rows) {
    logf("[archive_index] sweep: %s", rows.error().message.c_str());
    return 0;
  }
  std::vector<int64_t> failed;  // ascending, as read
  std::size_t queued = 0;
  for (const stores::ArchiveAwaitingIndex& row : *rows) {
    const int64_t id = row.fileID;
    if (queue.inFlight(id)) continue;
    const std::string state = lowerAsciiTrimmed(row.indexStatus);
    if (state == "failed") {
      failed.push_back(id);
      // Failed archives wait until the loop is done, so that pending and never-indexed ones get
      // the room in the queue first.
      continue;
    }
    // "indexing" without a run of this process: a run cut short by the end of the previous one.
    if (state == "indexing" && !(atStart && resetArchiveIndexPendingFrom(db, id, "indexing"))) continue;
    if (state.empty() && !resetArchiveIndexPendingFrom(db, id, state)) continue;
    if (queue.enqueue(id)) ++queued;
  }
  if (failed.empty()) return queued;
  // The first failed id above the cursor. With failed ids 3, 7 and 9, the cursor at 7 and a budget
  // of 2, this is index 2: 9 is queued, then 3 after wrapping around, and the cursor ends at 3.
  const std::size_t first =
      static_cast<std::size_t>(std::upper_bound(failed.begin(), failed.end(), cursor.afterID) - failed.begin());
  // Bounded by the list's length as well, so a large budget does not visit an id twice in one
  // sweep.
  for (std::size_t i = 0; i < std::min(failedBudget, failed.size()); ++i) {
    const int64_t id = failed[(first + i) % failed.size()];
    // Moves on even when the queue refuses the id, which then waits for its next turn.
    cursor.afterID = id;
    if (queue.enqueue(id)) ++queued;
  }
  return queued;
}

namespace {

// Each sweep after the first puts the next one on the timer, until the timer stops.
void sweepLater(BackgroundWork& background, std::function<void(bool atStart)> sweepOnce) {
  // The next sweep is set only after the current one returns, so a long sweep pushes the following
  // ones back. The task holds background by reference, so that object must outlive it.
  background.runAfter(std::chrono::seconds(kFailedArchiveRetrySeconds), "[archive_index] sweep",
                      [&background, sweepOnce] {
                        sweepOnce(false);
                        sweepLater(background, sweepOnce);
                      });
}

}  // namespace

void StartArchiveIndexSweep(std::shared_ptr<Database> db, std::shared_ptr<ArchiveIndexQueue> queue,
                            BackgroundWork& background) {
  // One sweep at a time, each going on from where the last one stopped among the failed archives.
  struct Sweeps {
    std::mutex mu;
    FailedArchiveCursor cursor;
  };
  // Shared because the sweep function is copied into each timer task, and all copies must use the
  // same lock and cursor.
  auto sweeps = std::make_shared<Sweeps>();
  auto sweepOnce = [db = std::move(db), queue = std::move(queue), sweeps](bool atStart) {
    std::lock_guard lock(sweeps->mu);
    SweepArchiveIndexes(*db, *queue, sweeps->cursor, kFailedArchivesPerSweep, atStart);
  };
  // Only this sweep may take up "indexing" rows; in the later ones such a row can belong to a live
  // run.
  background.run("[archive_index] sweep", [sweepOnce] { sweepOnce(true); });
  sweepLater(background, sweepOnce);
}

void SyncArchiveEntryItemID(SqlRunner& db, int64_t fileID, int64_t itemID) {
  if (fileID < 1) return;
  if (auto synced = stores::setArchiveEntriesItem(db, fileID, itemID); !synced) {
    logf("[archive_index] file_id=%lld entries' item: %s", static_cast<long long>(fileID),
         synced.error().message.c_str());
  }
}

void queueItemArchives(SqlRunner& db, int64_t itemID, const std::vector<int64_t>& fileIDs) {
  for (int64_t fileID : fileIDs) {
    if (fileID < 1) continue;
    auto file = stores::itemFileByID(db, fileID);
    if (!file) {
      logf("[archive_index] file_id=%lld queue: %s", static_cast<long long>(fileID), file.error().message.c_str());
      // A file that cannot be read is logged and skipped, and the rest are still handled.
      continue;
    }
    if (!*file || lowerAsciiTrimmed((*file)->kind) != "archive") continue;
    // Entries are relabelled only when the file is bound to this item, so a listed file of another
    // item keeps its own.
    if ((*file)->itemID == itemID) SyncArchiveEntryItemID(db, fileID, itemID);
    const std::string state = lowerAsciiTrimmed((*file)->indexStatus);
    if (state.empty() || state == "failed") {
      // The file is queued only if its state is still the one just read, so a run that started in
      // between is left alone.
      if (resetArchiveIndexPendingFrom(db, fileID, state)) EnqueueArchiveIndex(fileID);
    } else if (state == "pending") {
      EnqueueArchiveIndex(fileID);
    }
  }
}

Result<int64_t> resolvePrimaryArchiveFileID(SqlRunner& db, int64_t itemID, const stores::ItemRecord& item) {
  if (itemID < 1) return 0;
  auto loaded = downloads::loadItemDownloadFiles(db, itemID, item);
  if (!loaded) return std::unexpected(loaded.error());
  const stores::ItemFile* primary = primaryArchiveFile(*loaded, item);
  // Only the id is handed on, because the files were loaded into a local object.
  return primary ? primary->id : 0;
}

const stores::ItemFile* primaryArchiveFile(const downloads::ItemDownloadFiles& loaded, const stores::ItemRecord& item) {
  auto readyArchive = [&](int64_t fileID) -> const stores::ItemFile* {
    const stores::ItemFile* file = fileID > 0 ? loaded.file(fileID) : nullptr;
    if (!file || lowerAsciiTrimmed(file->kind) != "archive" || lowerAsciiTrimmed(file->status) != "ready")
      return nullptr;
    return file;
  };
  // Rows are tried in order and the first that passes wins; rows without a usable archive are
  // passed over.
  for (const downloads::DownloadRow& row : loaded.rows) {
    if (const stores::ItemFile* file = readyArchive(row.fileID)) return file;
  }
  // The item's own archive id is only a fallback and must pass the same checks.
  return readyArchive(item.archiveFileID);
}

}  // namespace vt::services
