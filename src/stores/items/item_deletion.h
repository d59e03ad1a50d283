#pragma once
// Deleting an item's rows: the item, every row that hangs on it and the files it names.
#include <cstdint>
#include <string>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

// Runs inside the caller's transaction and does not commit; the first failing statement's error
// is returned at once. First hands the item's place to its newer versions (they replace what it
// replaced, and files they still name become theirs). Then removes reports, comments and their votes, favourites, item
// votes, download log, orders, download rows, category, database and tag links (vt_item_tag_rel included), screenshots,
// then the listed file rows with their archive entries (ids below 1 and repeats skipped), detaches every other file of
// the item (item_id NULL), and last the embeddings, translations and the item row. An item that does not exist deletes
// nothing and succeeds.
[[nodiscard]] Status deleteItemCascadeTx(db::SqlRunner& tx, int64_t itemID, const std::vector<int64_t>& fileIDs);

// Whether anything but this item uses the file: another item's row (its binding, archive,
// cover or video), another item's download row or screenshot, or an article.
[[nodiscard]] Result<bool> fileUsedOutsideItem(db::SqlRunner& db, int64_t fileID, int64_t itemID);

struct StoredObject {
  int64_t fileID = 0;
  std::string objectKey;  // as stored
};
// The files bound to the item, by id.
[[nodiscard]] Result<std::vector<StoredObject>> filesBoundToItem(db::SqlRunner& db, int64_t itemID);
// The file ids the item names: its archive, cover and video columns (0 where unset), then the
// files of its download rows and its screenshots, each in display order.
[[nodiscard]] Result<std::vector<int64_t>> fileIDsNamedByItem(db::SqlRunner& db, int64_t itemID);

}  // namespace vt::stores
