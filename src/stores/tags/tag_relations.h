#pragma once
// The tags of items (registry relations, and the legacy per-item rows of vt_item_tags for items
// saved before the registry) and of articles.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/tags/tag_record.h"

namespace vt::stores {

enum class TagOwner { Item, Article };

// One stored relation: its row, its tag and (items only) the name the item writes.
struct TagRelationRow {
  int64_t id = 0;
  int64_t tagID = 0;
  std::string name;
};
// The owner's relations, read without locks.
[[nodiscard]] Result<std::vector<TagRelationRow>> tagRelationRows(db::SqlRunner& db, TagOwner owner, int64_t ownerID);
// Relation rows of the owner by their ids, which lock those rows only.
[[nodiscard]] Status deleteTagRelationRows(db::SqlRunner& db, TagOwner owner, int64_t ownerID,
                                           std::span<const int64_t> rowIDs);
// The name an item's relation row writes.
[[nodiscard]] Status renameItemTagRelation(db::SqlRunner& db, int64_t itemID, int64_t rowID, std::string_view name);
// `name` is the tag as the item writes it (articles show the registry name).
[[nodiscard]] Status insertTagRelation(db::SqlRunner& db, TagOwner owner, int64_t ownerID, int64_t tagID,
                                       std::string_view name);

// The item or article is there (any status).
[[nodiscard]] Result<bool> tagOwnerExists(db::SqlRunner& db, TagOwner owner, int64_t ownerID);
[[nodiscard]] Result<bool> tagRelationExists(db::SqlRunner& db, TagOwner owner, int64_t ownerID, int64_t tagID);
// The stored name of every item relation of the tag.
[[nodiscard]] Status renameItemTagRelations(db::SqlRunner& db, int64_t tagID, std::string_view name);
// The legacy row of the item and key, unless the item has one already.
[[nodiscard]] Status insertLegacyItemTag(db::SqlRunner& db, int64_t itemID, std::string_view name,
                                         std::string_view key);
// Moves the legacy rows of a key to another; an item holding both keeps one row.
[[nodiscard]] Status moveLegacyItemTags(db::SqlRunner& db, std::string_view oldKey, std::string_view newKey,
                                        std::string_view newName);
// Moves every relation of `from` to `to` (an owner holding both keeps one) and deletes `from`;
// the legacy rows are moved apart (moveLegacyItemTags).
[[nodiscard]] Status mergeTagInto(db::SqlRunner& db, int64_t from, int64_t to, std::string_view targetName);
// The tag, its relations and the legacy rows of its key.
[[nodiscard]] Status deleteTagWithRelations(db::SqlRunner& db, int64_t tagID, std::string_view key);

// One owner's tags ordered by key; items show the name they wrote, falling back to the registry's.
[[nodiscard]] Result<std::vector<TagLabel>> listTagRelations(db::SqlRunner& db, TagOwner owner, int64_t ownerID);
[[nodiscard]] Result<std::vector<TagLabel>> listLegacyItemTags(db::SqlRunner& db, int64_t itemID);
// The least of the names the legacy rows give the key; "" when no row has it.
[[nodiscard]] Result<std::string> legacyTagNameOfKey(db::SqlRunner& db, std::string_view key);

// The tags of several owners in one statement, ordered by owner then key.
[[nodiscard]] Result<std::vector<TagLabel>> listTagRelationsOf(db::SqlRunner& db, TagOwner owner,
                                                               std::span<const int64_t> ownerIDs);
[[nodiscard]] Result<std::vector<TagLabel>> listLegacyItemTagsOf(db::SqlRunner& db, std::span<const int64_t> itemIDs);

// Distinct published items per legacy tag key among `keys` (non-empty, distinct); keys without
// items are absent.
[[nodiscard]] Result<std::vector<std::pair<std::string, int64_t>>> countPublishedItemsByTagKeys(
    db::SqlRunner& db, const std::vector<std::string>& keys);

}  // namespace vt::stores
