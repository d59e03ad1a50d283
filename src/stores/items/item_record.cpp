/*
 * Translates the coded values of items to and from words, and turns vt_items rows into ItemRecord.
 * Reads of a single item pass their result through itemRecordOf, which hands a found row to
 * itemFromRow. Codes outside the known tables give an empty result in the lookups, but the record
 * keeps its status code as stored. rowColumn is the by-name access that other row readers build
 * on.
 */
#include "stores/items/item_record.h"

#include <array>

#include "db/convert.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "stores/shared/row_fields.h"

namespace vt::stores {

using namespace vt::db;

// The inverse of resourceKindOf, so a new kind must be added to both. The match is exact,
// including case.
std::optional<ItemTypeColumns> itemTypeForResourceKind(std::string_view kind) {
  if (kind == "software") return ItemTypeColumns{kItemTypeSoftware, std::nullopt};
  if (kind == "framework") return ItemTypeColumns{kItemTypeSourceCode, kCodeKindFramework};
  if (kind == "system") return ItemTypeColumns{kItemTypeSourceCode, kCodeKindSystem};
  return std::nullopt;
}

// Software ignores the code kind. Source code needs a known one: an empty optional or 0 equals
// neither constant and gives "".
std::string resourceKindOf(int itemType, std::optional<int> codeKind) {
  if (itemType == kItemTypeSoftware) return "software";
  if (itemType == kItemTypeSourceCode && codeKind == kCodeKindFramework) return "framework";
  if (itemType == kItemTypeSourceCode && codeKind == kCodeKindSystem) return "system";
  return "";
}

std::string_view licenseTypeLabelKey(int64_t code) {
  static constexpr std::array<std::string_view, 5> keys = {"license_share", "license_os", "license_trial",
                                                           "license_free", "license_commercial"};
  // Codes start at 1 and the array at 0, so 1 gives "license_share" and 5 "license_commercial",
  // while 0 and 6 give an empty key. The range is checked before the cast, which would turn a
  // negative code into a huge index. The bound must follow the array's size.
  return code >= 1 && code <= 5 ? keys[static_cast<size_t>(code - 1)] : std::string_view{};
}

std::string_view uiLangLabelKey(int64_t code) {
  // The position is the stored code minus one, so reordering the list would relabel existing
  // items; 2 stands for "ui_lang_en".
  static constexpr std::array<std::string_view, 4> keys = {"ui_lang_multi", "ui_lang_en", "ui_lang_zh_tw",
                                                           "ui_lang_zh_cn"};
  return code >= 1 && code <= 4 ? keys[static_cast<size_t>(code - 1)] : std::string_view{};
}

std::string_view codeKindLabelKey(int64_t code) {
  if (code == kCodeKindFramework) return "code_kind_framework";
  if (code == kCodeKindSystem) return "code_kind_system";
  return {};
}

// Compares exactly, with no trimming or case folding. "attachment" is accepted but
// kFileKindArticleAttachment is not in the list.
bool isUploadKind(std::string_view kind) {
  for (std::string_view k : {"screenshot", "video", "archive", "attachment", "article_cover", "article_image"}) {
    if (k == kind) return true;
  }
  return false;
}

// Folds ASCII case after trimming, so " Ready " counts as ready while "pending" does not.
bool fileStatusReady(const Value& status) {
  std::string text = toString(status);
  return equalFoldAscii(utf8::trimSpace(text), kFileStatusReady);
}

std::optional<ItemStatus> itemStatusFromCode(int64_t stored) {
  // Relies on the enum's codes running without gaps from Pending (1) to Offline (4), so 0 and 5
  // give none. A status added after Offline needs a new upper bound.
  if (stored < code(ItemStatus::Pending) || stored > code(ItemStatus::Offline)) return std::nullopt;
  return static_cast<ItemStatus>(stored);
}

// Designated initializers must follow the order in which ItemRecord declares its fields, so a new
// field goes in the same place in both. The status is cast without a range check; callers that
// need a known status can use itemStatusFromCode.
ItemRecord itemFromRow(const Row& row) {
  return ItemRecord{.id = intField(row, "id"),
                    .userID = intField(row, "user_id"),
                    .itemType = intField(row, "item_type"),
                    .codeKind = intField(row, "code_kind"),
                    .title = textField(row, "title"),
                    .version = textField(row, "version"),
                    .author = textField(row, "author"),
                    .mainLangID = intField(row, "main_lang_id"),
                    .licenseType = intField(row, "license_type"),
                    .uiLang = intField(row, "ui_lang"),
                    .codeDifficulty = intField(row, "code_difficulty"),
                    .osID = intField(row, "os_id"),
                    .intro = textField(row, "intro"),
                    .detailText = textField(row, "detail_html"),
                    .releaseLog = textField(row, "release_log"),
                    .downloadURL = textField(row, "download_url"),
                    .relatedURL = textField(row, "related_url"),
                    .demoURL = textField(row, "demo_url"),
                    .opensourceLicense = textField(row, "opensource_license"),
                    .agreeTerms = intField(row, "agree_terms"),
                    .videoFileID = intField(row, "video_file_id"),
                    .archiveFileID = intField(row, "archive_file_id"),
                    .coverFileID = intField(row, "cover_file_id"),
                    .accessMode = intField(row, "access_mode"),
                    .priceCents = intField(row, "price_cents"),
                    .priceCurrency = textField(row, "price_currency"),
                    .likeCount = intField(row, "like_count"),
                    .dislikeCount = intField(row, "dislike_count"),
                    .downloadCount = intField(row, "download_count"),
                    .status = static_cast<ItemStatus>(intField(row, "status")),
                    .isRecommend = intField(row, "is_recommend"),
                    .publishedAt = intField(row, "published_at"),
                    .auditedBy = intField(row, "audited_by"),
                    .auditedAt = intField(row, "audited_at"),
                    .rejectReason = textField(row, "reject_reason"),
                    .createdAt = intField(row, "created_at"),
                    .updatedAt = intField(row, "updated_at"),
                    .replacesItemID = intField(row, "replaces_item_id")};
}

// Takes the read's whole result, so a query call can be passed in directly. Three outcomes stay
// distinct: a failed read, no row, and a record.
Result<std::optional<ItemRecord>> itemRecordOf(Result<std::optional<Row>> row) {
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return itemFromRow(**row);
}

// Returns a reference into the row, so the row must outlive its use. For a missing column it
// refers to one shared constant null, which lives until the program ends; a misspelt name
// therefore reads as null instead of failing.
const Value& rowColumn(const Row& row, std::string_view name) {
  static const Value kNull;
  auto it = row.find(name);
  return it == row.end() ? kNull : it->second;
}

}  // namespace vt::stores
