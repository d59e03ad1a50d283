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

#include "db/database.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt {

// Runs inside the caller's transaction and does not commit; the first failing statement's error
// is returned at once. First hands the item's place to its newer versions (they replace what it
// replaced, and files they still name become theirs). Then removes reports, comments and their votes, favourites, item votes,
// download log, orders, download rows, category, database and tag links (vt_item_tag_rel
// included), screenshots, then the listed file rows with their archive entries (ids below 1
// and repeats skipped), detaches every other file of the item (item_id NULL), and last the
// embeddings, translations and the item row. An item that does not exist deletes nothing and
// succeeds.
Status deleteUserItemCascadeTx(SqlRunner& tx, int64_t itemID, const std::vector<int64_t>& fileIDs);

enum class ItemDeleteStep { Collect, Begin, Cascade, Commit };
struct ItemDeleteFailure {
  ItemDeleteStep step;
  Error error;
};

// The cascade in a transaction of its own: begin, cascade, commit; rolled back (by the
// transaction's end) on every other way out.
std::expected<void, ItemDeleteFailure> deleteItemInTransaction(Database& db, int64_t itemID,
                                                               const std::vector<int64_t>& fileIDs);

// The stored files an item deletion removes: each file once in the order found, and the object
// key of each (trimmed, leading "/" removed) once when it is not empty, at most 512 bytes and
// free of "..". A file that another item or an article still uses (its item, archive, cover,
// video, download rows or screenshots) is left out, and so is its key.
struct ItemFilePurgeTargets {
  std::vector<int64_t> fileIDs;
  std::vector<std::string> objectKeys;
};
Result<ItemFilePurgeTargets> collectItemFilePurgeTargets(SqlRunner& db, int64_t itemID);

// Deletes the objects from the store; called only after the database deletion committed.
using ObjectKeyPurge = std::function<Status(const std::vector<std::string>& keys)>;

struct ItemFilesDeleted {
  ItemFilePurgeTargets targets;
  Status purged;  // the store's failure, when the objects could not all be deleted
};

// The back office's deletion: in one transaction collects the targets and deletes the item and
// those file rows, then purges their keys. A database failure deletes nothing (and purges
// nothing); a store failure after the commit is reported in `purged` and the keys are recorded
// as leftovers, which the hourly upload sweep deletes later.
std::expected<ItemFilesDeleted, ItemDeleteFailure> deleteItemWithFiles(Database& db, int64_t itemID,
                                                                       const ObjectKeyPurge& purge);

}  // namespace vt
