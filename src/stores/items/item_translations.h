#pragma once
// An item's texts and their per-locale copies (vt_item_i18n): the Chinese source copy and the
// machine translations made from it, each with the hash of the texts it was made from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql_runner.h"

namespace vt::stores {

// Texts as stored; NULL reads as empty.
struct ItemTexts {
  std::string title;
  std::string intro;
  std::string detailHTML;
};
struct ItemTranslation {
  ItemTexts texts;
  std::string sourceHash;
};

// The item's own title, intro and detail; none when the item is absent.
[[nodiscard]] Result<std::optional<ItemTexts>> itemTexts(db::SqlRunner& db, int64_t itemID);
// The item's copy in the locale; none when there is none.
[[nodiscard]] Result<std::optional<ItemTranslation>> itemTranslation(db::SqlRunner& db, int64_t itemID,
                                                                     std::string_view locale);
// Writes the item's copy in the locale, replacing the one there.
[[nodiscard]] Status saveItemTranslation(db::SqlRunner& db, int64_t itemID, std::string_view locale,
                                         const ItemTranslation& translation, int64_t at);

}  // namespace vt::stores
