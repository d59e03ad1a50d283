#pragma once
// The lists of the item page, each as the page shows it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "db/sql_runner.h"
#include "core/session/session_user.h"
#include "platform/base/value.h"

namespace vt {

// Ready screenshots (URL) in their order; empty without a public base URL.
Result<List> itemScreens(SqlRunner* db, int64_t itemID, std::string_view publicBase);
// Where an item's dictionary entries are: the relation table and column, the dictionary, whether
// it holds English names, and the browse filter key.
struct ItemDictRelation {
  std::string_view relationTable;
  std::string_view relationColumn;
  std::string_view dictTable;
  bool hasEnglishName;
  std::string_view filterKey;
};
// Shown dictionary entries linked to the item (Name in the locale, URL to the filtered list).
List itemDictLinks(SqlRunner* db, int64_t itemID, const ItemDictRelation& relation, std::string_view locale);
// Tag, Key and URL of each tag, by key.
List itemTagLinks(SqlRunner* db, int64_t itemID);
// At most 30 visible comments, best score (negative as 0) then newest first, with the viewer's
// votes on each.
List itemVisibleComments(SqlRunner* db, int64_t itemID, const std::optional<SessionUser>& viewer,
                         std::string_view guestKey);
// At most 8 other published items sharing the main language or a category, most downloaded first.
Result<List> itemRelated(SqlRunner* db, const Row& item, std::string_view locale);

}  // namespace vt
