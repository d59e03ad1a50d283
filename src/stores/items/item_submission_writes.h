#pragma once
// What a member's submission writes: the item row and its links, on the saving transaction.
#include <cstdint>
#include <optional>
#include <string>

#include "db/sql_runner.h"

namespace vt::stores {

// The columns a new item and an edit write alike. Ids of 0 or less are stored as NULL.
struct ItemContent {
  int64_t itemType = 0;
  std::optional<int64_t> codeKind;
  std::string title;
  std::string version;
  std::optional<std::string> author;
  int64_t mainLangID = 0;
  int64_t licenseType = 0;
  int64_t uiLang = 0;
  int64_t codeDifficulty = 0;
  std::optional<int64_t> osID;
  std::string intro;
  std::string detailHTML;
  std::string releaseLog;
  std::string downloadURL;
  std::string relatedURL;
  std::string demoURL;
  std::optional<std::string> opensourceLicense;
  int64_t videoFileID = 0;
  int64_t archiveFileID = 0;
  int64_t coverFileID = 0;
};

// A new pending item of the user; replacesItemID (0: none) names the published item it is a
// new version of. The new id.
[[nodiscard]] Result<int64_t> insertPendingItem(db::SqlRunner& tx, int64_t userID, const ItemContent& content,
                                                int64_t replacesItemID, int64_t now);

// The owner and status of the item, its row locked for the rest of the transaction.
struct ItemOwnership {
  int64_t userID = 0;
  int64_t status = 0;  // the stored code
};
[[nodiscard]] Result<std::optional<ItemOwnership>> lockItemOwnership(db::SqlRunner& tx, int64_t itemID);

// The user's item takes the content and goes back to pending, its rejection reason cleared.
[[nodiscard]] Status updateItemContentToPending(db::SqlRunner& tx, int64_t itemID, int64_t userID,
                                                const ItemContent& content, int64_t now);

// The item's category, database, screenshot and tag-text links, one row at a time (the save
// names each step), and their removal before an edit writes them again.
[[nodiscard]] Status deleteItemCategories(db::SqlRunner& tx, int64_t itemID);
[[nodiscard]] Status addItemCategory(db::SqlRunner& tx, int64_t itemID, int64_t categoryID);
[[nodiscard]] Status deleteItemDatabases(db::SqlRunner& tx, int64_t itemID);
[[nodiscard]] Status addItemDatabase(db::SqlRunner& tx, int64_t itemID, int64_t databaseID);
[[nodiscard]] Status deleteItemScreenshots(db::SqlRunner& tx, int64_t itemID);
[[nodiscard]] Status addItemScreenshot(db::SqlRunner& tx, int64_t itemID, int64_t fileID, int64_t sortOrder,
                                       int64_t now);
[[nodiscard]] Status deleteItemTagTexts(db::SqlRunner& tx, int64_t itemID);
[[nodiscard]] Status addItemTagText(db::SqlRunner& tx, int64_t itemID, const std::string& tag, const std::string& key);

// Binds the user's file to the item while it is bound to none; files already bound (shared by
// a new version) stay where they are.
[[nodiscard]] Status bindUnboundFileToItem(db::SqlRunner& tx, int64_t fileID, int64_t itemID, int64_t userID);

}  // namespace vt::stores
