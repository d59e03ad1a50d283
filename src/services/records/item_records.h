#pragma once
// The item record (vt_items), its coded values and the stored-file record (vt_item_files).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/value.h"

namespace vt {

enum ItemStatus : int {
  kItemPending = 1,
  kItemPublished = 2,
  kItemRejected = 3,
  kItemOffline = 4,
};

// The longest title and version an item may have: the member's form and the back office's edit alike.
inline constexpr std::size_t kItemTitleMaxRunes = 255;
inline constexpr std::size_t kItemVersionMaxBytes = 64;

enum ItemType : int { kItemTypeSourceCode = 1, kItemTypeSoftware = 2 };
enum CodeKind : int { kCodeKindFramework = 1, kCodeKindSystem = 2 };

// The item columns that a resource kind ("software", "framework", "system") stands for.
struct ItemTypeColumns {
  int itemType = 0;
  std::optional<int> codeKind;  // NULL for software
  bool operator==(const ItemTypeColumns&) const = default;
};
std::optional<ItemTypeColumns> itemTypeForResourceKind(std::string_view kind);
// The resource kind of stored columns; empty when they name none.
std::string resourceKindOf(int itemType, std::optional<int> codeKind);

// Message keys of the coded values; empty for a code outside the table.
std::string_view licenseTypeLabelKey(int64_t code);
std::string_view uiLangLabelKey(int64_t code);
std::string_view codeKindLabelKey(int64_t code);

// Stored files.
inline constexpr std::string_view kStorageObjectStore = "r2";
inline constexpr std::string_view kStorageFileHost = "drelmo";
inline constexpr std::string_view kFileStatusPending = "pending";
inline constexpr std::string_view kFileStatusReady = "ready";
inline constexpr std::string_view kFileStatusFailed = "failed";

inline constexpr std::string_view kIndexPending = "pending";
inline constexpr std::string_view kIndexIndexing = "indexing";
inline constexpr std::string_view kIndexReady = "ready";
inline constexpr std::string_view kIndexFailed = "failed";

// Upload kinds of the object store, and the kinds of file-host rows.
bool isUploadKind(std::string_view kind);
inline constexpr std::string_view kFileKindArchive = "archive";
inline constexpr std::string_view kFileKindArticleAttachment = "article_attachment";

// A file row's status, trimmed and in any case, is "ready".
bool fileStatusReady(const Value& status);

// The item or file row by id; none when absent.
Result<std::optional<Row>> loadItem(SqlRunner& db, int64_t itemID);
Result<std::optional<Row>> loadItemFile(SqlRunner& db, int64_t fileID);

}  // namespace vt
