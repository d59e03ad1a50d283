#include "services/archive_index/archive_index_state.h"

#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/ascii_text.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/archive_index/archive_index_queue.h"
#include "services/downloads/download_rows.h"
#include "services/item_files/row_field.h"
#include "stores/items/item_file_reads.h"
#include "stores/items/item_lineage.h"

namespace vt {

namespace {

using i18n_detail::trimLower;

bool isReadyArchiveOfItem(SqlRunner& db, int64_t fileID, stores::ItemLineage& lineage) {
  if (fileID < 1) return false;
  auto file = stores::itemFileByID(db, fileID);
  if (!file || !*file) return false;
  return trimLower((*file)->kind) == "archive" && trimLower((*file)->status) == "ready" &&
         lineage.holds((*file)->itemID).value_or(false);
}

// When visitors first saw each failed archive, or last retried it; entries past their waiting
// period are dropped whenever the map grows large, which only delays their next retry.
class VisitorRetryClock {
 public:
  bool allow(int64_t fileID, int64_t now) {
    std::lock_guard lock(mu_);
    if (last_.size() >= kPruneAt) {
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
  static VisitorRetryClock clock;
  return clock.allow(fileID, now);
}

ArchiveIndexState archiveIndexMeta(SqlRunner& db, int64_t fileID) {
  if (fileID < 1) return {};
  auto row = db.GetRowPrepared("SELECT index_status, index_error FROM vt_item_files WHERE id = ?", {fileID});
  if (!row || !*row) return {};
  return {trimLower(toString(rowField(**row, "index_status"))),
          utf8::trimmedCopy(toString(rowField(**row, "index_error")))};
}

Status resetArchiveIndexPending(SqlRunner& db, int64_t fileID) {
  auto st = db.UpdatePrepared(
      "UPDATE vt_item_files SET index_status = 'pending', index_error = NULL, index_source_etag = NULL, "
      "indexed_at = 0 WHERE id = ? AND kind = 'archive'",
      {fileID});
  if (!st) return std::unexpected(st.error());
  return {};
}

bool resetArchiveIndexPendingFrom(SqlRunner& db, int64_t fileID, std::string_view fromState) {
  auto changed = db.UpdatePrepared(
      "UPDATE vt_item_files SET index_status = 'pending', index_error = NULL, index_source_etag = NULL, "
      "indexed_at = 0 WHERE id = ? AND kind = 'archive' AND index_status = ?",
      {fileID, fromState});
  return changed && *changed > 0;
}

void kickArchiveIndexIfNeeded(SqlRunner& db, int64_t fileID, bool retryFailed) {
  if (fileID < 1) return;
  const std::string state = archiveIndexMeta(db, fileID).status;
  if (state == "ready" || state == "indexing") return;
  if (processArchiveIndexQueue().inFlight(fileID)) return;
  if (state == "failed" && !retryFailed && !visitorMayRetryFailedArchive(fileID, std::time(nullptr))) return;
  if (state.empty() && !resetArchiveIndexPendingFrom(db, fileID, state)) return;
  EnqueueArchiveIndex(fileID);
}

void SweepPendingArchiveIndexes() {
  std::shared_ptr<Database> db = GetDB();
  if (!db) return;
  auto rows = db->GetAllPrepared(
      "SELECT id, index_status FROM vt_item_files WHERE kind = 'archive' AND status = 'ready' AND "
      "(index_status = '' OR index_status = 'pending' OR index_status = 'failed' OR index_status = 'indexing') "
      "ORDER BY id ASC");
  if (!rows) return;
  for (const Row& row : *rows) {
    const int64_t id = toInt64(rowField(row, "id"));
    // A run cut short by the end of the previous process; one of this process would be in flight.
    if (trimLower(toString(rowField(row, "index_status"))) == "indexing" && !processArchiveIndexQueue().inFlight(id)) {
      (void)resetArchiveIndexPendingFrom(*db, id, "indexing");
    }
    kickArchiveIndexIfNeeded(*db, id, true);
  }
}

void StartArchiveIndexSweep() {
  std::thread([] {
    try {
      SweepPendingArchiveIndexes();
    } catch (const std::exception& e) {
      logf("[archive_index] sweep panic: %s", e.what());
    }
  }).detach();
}

void SyncArchiveEntryItemID(SqlRunner& db, int64_t fileID, int64_t itemID) {
  if (fileID < 1) return;
  (void)db.UpdatePrepared("UPDATE vt_item_archive_entries SET item_id = ? WHERE file_id = ?",
                          {itemID > 0 ? Value(itemID) : Value(), fileID});
}

void queueItemArchives(SqlRunner& db, int64_t itemID, const std::vector<int64_t>& fileIDs) {
  for (int64_t fileID : fileIDs) {
    if (fileID < 1) continue;
    auto row = db.GetRowPrepared("SELECT kind, item_id, index_status FROM vt_item_files WHERE id = ?", {fileID});
    if (!row || !*row || trimLower(toString(rowField(**row, "kind"))) != "archive") continue;
    if (toInt64(rowField(**row, "item_id")) == itemID) SyncArchiveEntryItemID(db, fileID, itemID);
    const std::string state = trimLower(toString(rowField(**row, "index_status")));
    if (state.empty() || state == "failed") {
      if (resetArchiveIndexPendingFrom(db, fileID, state)) EnqueueArchiveIndex(fileID);
    } else if (state == "pending") {
      EnqueueArchiveIndex(fileID);
    }
  }
}

int64_t resolvePrimaryArchiveFileID(SqlRunner& db, int64_t itemID, const Row& item) {
  if (itemID < 1) return 0;
  stores::ItemLineage lineage(db, itemID);
  for (const downloads::DownloadRow& row : downloads::itemDownloadRowsResolved(db, itemID, item)) {
    if (isReadyArchiveOfItem(db, row.fileID, lineage)) return row.fileID;
  }
  const int64_t archive = toInt64(rowField(item, "archive_file_id"));
  return isReadyArchiveOfItem(db, archive, lineage) ? archive : 0;
}

}  // namespace vt
