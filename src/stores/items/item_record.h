#pragma once
// The item record (vt_items), its coded values and the stored-file record (vt_item_files).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::stores {

enum class ItemStatus : int {
  Pending = 1,
  Published = 2,
  Rejected = 3,
  Offline = 4,
};
// The stored code, as a statement parameter.
constexpr int64_t code(ItemStatus status) { return std::to_underlying(status); }
// The status a stored code stands for; none for a code outside the enum (0 for an unsaved draft).
std::optional<ItemStatus> itemStatusFromCode(int64_t stored);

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

// One row of vt_items. NULL texts read as "" and NULL ids as 0: no page or rule tells them apart.
struct ItemRecord {
  int64_t id = 0;
  int64_t userID = 0;
  int64_t itemType = 0;
  int64_t codeKind = 0;  // 0 when NULL (software)
  std::string title{};
  std::string version{};
  std::string author{};
  int64_t mainLangID = 0;
  int64_t licenseType = 0;
  int64_t uiLang = 0;
  int64_t codeDifficulty = 0;
  int64_t osID = 0;
  std::string intro{};
  std::string detailText{};  // detail_html: the Markdown as entered
  std::string releaseLog{};
  std::string downloadURL{};  // mirror URLs, one per line
  std::string relatedURL{};
  std::string demoURL{};
  std::string opensourceLicense{};
  int64_t agreeTerms = 0;
  int64_t videoFileID = 0;  // 0 for none, as the two below
  int64_t archiveFileID = 0;
  int64_t coverFileID = 0;
  int64_t accessMode = 0;  // 1: paid access
  int64_t priceCents = 0;
  std::string priceCurrency{};
  int64_t likeCount = 0;
  int64_t dislikeCount = 0;
  int64_t downloadCount = 0;
  ItemStatus status = ItemStatus::Pending;  // as stored, also a code outside the enum
  int64_t isRecommend = 0;
  int64_t publishedAt = 0;
  int64_t auditedBy = 0;
  int64_t auditedAt = 0;
  std::string rejectReason{};
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  int64_t replacesItemID = 0;  // the published item a new version replaces; 0 for none

  bool paidAccess() const { return accessMode == 1; }
};

// The record of a row of "SELECT * FROM vt_items"; of a read of one such row, errors passed on.
ItemRecord itemFromRow(const Row& row);
Result<std::optional<ItemRecord>> itemRecordOf(Result<std::optional<Row>> row);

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
inline constexpr std::string_view kFileKindScreenshot = "screenshot";
inline constexpr std::string_view kFileKindArticleAttachment = "article_attachment";

// A file row's status, trimmed and in any case, is "ready".
bool fileStatusReady(const Value& status);

// A column of a result row; null when the row lacks it.
const Value& rowColumn(const Row& row, std::string_view name);

}  // namespace vt::stores
