#pragma once
// Deleting an item together with every row that hangs on it. The owner's deletion in the user
// centre keeps the uploaded files (they become unattached uploads of their owner); the back
// office's deletion also deletes the item's files, from the database in the same transaction
// and from the object store only after the commit.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "db/database.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::services {

// The cascade itself is stores::deleteItemCascadeTx (stores/items/item_deletion.h).

enum class ItemDeleteStep { Collect, Begin, Cascade, Commit };
struct ItemDeleteFailure {
  ItemDeleteStep step;
  Error error;
};

// The cascade in a transaction of its own: begin, cascade, commit; rolled back on every other
// way out.
[[nodiscard]] std::expected<void, ItemDeleteFailure> deleteItemInTransaction(db::Database& db, int64_t itemID,
                                                                             const std::vector<int64_t>& fileIDs);

// The stored files an item deletion removes: each file once in the order found, and the object
// key of each (trimmed, leading "/" removed) once when it is not empty, at most 512 bytes and
// free of "..". A file that another item or an article still uses (its item, archive, cover,
// video, download rows or screenshots) is left out, and so is its key.
struct ItemFilePurgeTargets {
  std::vector<int64_t> fileIDs;
  std::vector<std::string> objectKeys;
};
Result<ItemFilePurgeTargets> collectItemFilePurgeTargets(db::SqlRunner& db, int64_t itemID);

// Deletes the objects from the store; called only after the database deletion committed.
using ObjectKeyPurge = std::function<Status(const std::vector<std::string>& keys)>;

struct ItemFilesDeleted {
  ItemFilePurgeTargets targets;
  Status purged;  // the store's failure, when the objects could not all be deleted
};

// The back office's deletion: in one transaction collects the targets and deletes the item and
// those file rows, then purges their keys. A database failure deletes nothing (and purges
// nothing); a store failure after the commit is reported in `purged` and the keys are recorded
// as leftovers (in the store the configuration and site settings name), which the hourly upload
// sweep deletes later.
[[nodiscard]] std::expected<ItemFilesDeleted, ItemDeleteFailure> deleteItemWithFiles(db::Database& db,
                                                                                     const core::Config* config,
                                                                                     int64_t itemID,
                                                                                     const ObjectKeyPurge& purge);

}  // namespace vt::services
