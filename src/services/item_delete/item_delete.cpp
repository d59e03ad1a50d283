#include "services/item_delete/item_delete.h"

#include <ctime>
#include <set>

#include "db/convert.h"
#include "db/transaction.h"
#include "platform/base/log.h"
#include "services/item_files/object_leftovers.h"
#include "services/storage/r2_object_store.h"
#include "stores/items/item_deletion.h"
#include "stores/items/item_file_reads.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

namespace {

constexpr size_t kMaxPurgeKeyBytes = 512;

// The key as the purge sends it, or empty when it may not be sent.
std::string purgeKey(std::string_view stored) {
  std::string key = SanitizeR2ObjectKey(stored);
  if (key.size() > kMaxPurgeKeyBytes || key.find("..") != std::string::npos) return "";
  return key;
}

class PurgeCollector {
 public:
  PurgeCollector(SqlRunner& db, int64_t itemID) : db_(db), itemID_(itemID) {}

  Status add(int64_t fileID, std::string_view objectKey) {
    if (fileID < 1 || !seenFiles_.insert(fileID).second) return {};
    auto elsewhere = stores::fileUsedOutsideItem(db_, fileID, itemID_);
    if (!elsewhere) return std::unexpected(elsewhere.error());
    if (*elsewhere) return {};
    targets_.fileIDs.push_back(fileID);
    if (std::string key = purgeKey(objectKey); !key.empty() && seenKeys_.insert(key).second) {
      targets_.objectKeys.push_back(std::move(key));
    }
    return {};
  }

  // A file named by the item's columns or rows: added when its row exists.
  Status addByID(int64_t fileID) {
    if (fileID < 1 || seenFiles_.contains(fileID)) return {};
    auto file = stores::itemFileByID(db_, fileID);
    if (!file) return std::unexpected(file.error());
    if (!*file) return {};
    return add(fileID, (*file)->objectKey);
  }

  ItemFilePurgeTargets take() { return std::move(targets_); }

 private:
  SqlRunner& db_;
  int64_t itemID_;
  std::set<int64_t> seenFiles_;
  std::set<std::string> seenKeys_;
  ItemFilePurgeTargets targets_;
};

Status addReferencedFiles(SqlRunner& db, PurgeCollector& collector, int64_t itemID) {
  auto named = stores::fileIDsNamedByItem(db, itemID);
  if (!named) return std::unexpected(named.error());
  for (int64_t fileID : *named) {
    if (auto st = collector.addByID(fileID); !st) return st;
  }
  return {};
}

// Chooses the files to delete and cascades in one transaction (run again after a lost lock
// conflict); the step the failure came from is named.
std::expected<void, ItemDeleteFailure> runItemDeletion(
    Database& db, int64_t itemID, const std::function<Result<std::vector<int64_t>>(Transaction&)>& filesToDelete) {
  ItemDeleteStep reached = ItemDeleteStep::Begin;
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    reached = ItemDeleteStep::Collect;
    auto files = filesToDelete(tx);
    if (!files) return std::unexpected(files.error());
    reached = ItemDeleteStep::Cascade;
    if (auto st = stores::deleteItemCascadeTx(tx, itemID, *files); !st) return st;
    reached = ItemDeleteStep::Commit;
    return {};
  });
  if (!done) return std::unexpected(ItemDeleteFailure{reached, done.error()});
  return {};
}

}  // namespace

std::expected<void, ItemDeleteFailure> deleteItemInTransaction(Database& db, int64_t itemID,
                                                               const std::vector<int64_t>& fileIDs) {
  return runItemDeletion(db, itemID, [&](Transaction&) -> Result<std::vector<int64_t>> { return fileIDs; });
}

Result<ItemFilePurgeTargets> collectItemFilePurgeTargets(SqlRunner& db, int64_t itemID) {
  if (itemID < 1) return fail("bad item id");
  PurgeCollector collector(db, itemID);
  auto bound = stores::filesBoundToItem(db, itemID);
  if (!bound) return std::unexpected(bound.error());
  for (const stores::StoredObject& file : *bound) {
    if (auto st = collector.add(file.fileID, file.objectKey); !st) return std::unexpected(st.error());
  }
  if (auto st = addReferencedFiles(db, collector, itemID); !st) return std::unexpected(st.error());
  return collector.take();
}

std::expected<ItemFilesDeleted, ItemDeleteFailure> deleteItemWithFiles(Database& db, const Config* config,
                                                                       int64_t itemID, const ObjectKeyPurge& purge) {
  ItemFilesDeleted done;
  // Collected inside the transaction, so the files are the ones its statements see.
  auto deleted = runItemDeletion(db, itemID, [&](Transaction& tx) -> Result<std::vector<int64_t>> {
    auto targets = collectItemFilePurgeTargets(tx, itemID);
    if (!targets) return std::unexpected(targets.error());
    done.targets = std::move(*targets);
    return done.targets.fileIDs;
  });
  if (!deleted) return std::unexpected(deleted.error());
  if (done.targets.objectKeys.empty() || !purge) return done;
  done.purged = purge(done.targets.objectKeys);
  if (!done.purged) {
    // The rows are gone; only the record lets a later sweep find the objects again. Keys the
    // store did delete before it failed cost the sweep one request each.
    Status recorded = recordObjectLeftovers(db, config, done.targets.objectKeys, done.purged.error().message,
                                            static_cast<int64_t>(std::time(nullptr)));
    if (!recorded) {
      logf("[item delete] item_id=%lld leftover objects not recorded: %s", static_cast<long long>(itemID),
           recorded.error().message.c_str());
    }
  }
  return done;
}

}  // namespace vt::services
