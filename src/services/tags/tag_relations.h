#pragma once
// The site-wide tag registry (vt_tags) and the tag relations of items and articles.
#include <cstdint>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "db/transaction.h"
#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::services {

// Registry ids for the parallel name/key lists; unknown keys are registered as pending (status
// 2) at createdAt (now when 0 or less). Empty keys yield no id. Fails with "tag_mismatch", the
// refusal "tag_disabled:<key>" (InvalidInput) or the database's error.
Result<std::vector<int64_t>> ResolveTagIDs(db::SqlRunner& db, const std::vector<std::string>& names,
                                           const std::vector<std::string>& keys, int64_t createdAt);

// The first of the keys whose registry row is disabled, "" when none is; checked before a save
// writes anything.
Result<std::string> FirstDisabledTagKey(db::SqlRunner& db, const std::vector<std::string>& keys);

// Replace all relations of the item/article inside the caller's transaction. New registry rows
// are written on `registry` (the site's pool), outside the transaction, and stay even after a
// rollback.
Status ReplaceItemTagRelsTx(db::Transaction& tx, db::SqlRunner& registry, int64_t itemId,
                            const std::vector<std::string>& names, const std::vector<std::string>& keys,
                            int64_t createdAt);
// The relations of an item that has none yet (just inserted in the same transaction): no delete,
// so concurrent saves of new items take no gap locks on each other's ranges.
Status InsertItemTagRelsTx(db::Transaction& tx, db::SqlRunner& registry, int64_t itemId,
                           const std::vector<std::string>& names, const std::vector<std::string>& keys,
                           int64_t createdAt);
Status ReplaceArticleTagRelsTx(db::Transaction& tx, db::SqlRunner& registry, int64_t articleId,
                               const std::vector<std::string>& names, const std::vector<std::string>& keys,
                               int64_t createdAt);

// Tag rows ordered by key; items without relations fall back to the legacy vt_item_tags rows.
// Disabled tags are included.
List LoadItemTags(db::SqlRunner& db, int64_t itemId);
Result<List> LoadArticleTags(db::SqlRunner& db, int64_t articleId);

}  // namespace vt::services
