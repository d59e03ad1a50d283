#include "stores/items/item_record.h"

#include <array>

#include "db/convert.h"
#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::stores {

using namespace vt::db;

std::optional<ItemTypeColumns> itemTypeForResourceKind(std::string_view kind) {
  if (kind == "software") return ItemTypeColumns{kItemTypeSoftware, std::nullopt};
  if (kind == "framework") return ItemTypeColumns{kItemTypeSourceCode, kCodeKindFramework};
  if (kind == "system") return ItemTypeColumns{kItemTypeSourceCode, kCodeKindSystem};
  return std::nullopt;
}

std::string resourceKindOf(int itemType, std::optional<int> codeKind) {
  if (itemType == kItemTypeSoftware) return "software";
  if (itemType == kItemTypeSourceCode && codeKind == kCodeKindFramework) return "framework";
  if (itemType == kItemTypeSourceCode && codeKind == kCodeKindSystem) return "system";
  return "";
}

std::string_view licenseTypeLabelKey(int64_t code) {
  static constexpr std::array<std::string_view, 5> keys = {"license_share", "license_os", "license_trial",
                                                            "license_free", "license_commercial"};
  return code >= 1 && code <= 5 ? keys[static_cast<size_t>(code - 1)] : std::string_view{};
}

std::string_view uiLangLabelKey(int64_t code) {
  static constexpr std::array<std::string_view, 4> keys = {"ui_lang_multi", "ui_lang_en", "ui_lang_zh_tw",
                                                            "ui_lang_zh_cn"};
  return code >= 1 && code <= 4 ? keys[static_cast<size_t>(code - 1)] : std::string_view{};
}

std::string_view codeKindLabelKey(int64_t code) {
  if (code == kCodeKindFramework) return "code_kind_framework";
  if (code == kCodeKindSystem) return "code_kind_system";
  return {};
}

bool isUploadKind(std::string_view kind) {
  for (std::string_view k : {"screenshot", "video", "archive", "attachment", "article_cover", "article_image"}) {
    if (k == kind) return true;
  }
  return false;
}

bool fileStatusReady(const Value& status) {
  std::string text = toString(status);
  return equalFoldAscii(utf8::trimSpace(text), kFileStatusReady);
}

std::optional<ItemStatus> itemStatusFromCode(int64_t stored) {
  if (stored < code(ItemStatus::Pending) || stored > code(ItemStatus::Offline)) return std::nullopt;
  return static_cast<ItemStatus>(stored);
}

std::optional<ItemStatus> itemStatusOf(const Row& item) {
  const Value& status = rowColumn(item, "status");
  if (status.isNull()) return std::nullopt;
  return itemStatusFromCode(toInt64(status));
}

const Value& rowColumn(const Row& row, std::string_view name) {
  static const Value kNull;
  auto it = row.find(name);
  return it == row.end() ? kNull : it->second;
}

}  // namespace vt::stores
