/*
 * Builds the short heading of an item from a row by column name, casting the status unchecked so
 * that an unknown code survives as stored.
 */
#include "stores/items/item_heading.h"

#include "stores/shared/row_fields.h"

namespace vt::stores {

ItemHeading itemHeadingFromRow(const Row& row) {
  return ItemHeading{.id = intField(row, "id"),
                     .itemType = intField(row, "item_type"),
                     .title = textField(row, "title"),
                     .version = textField(row, "version"),
                     .status = static_cast<ItemStatus>(intField(row, "status"))};
}

}  // namespace vt::stores
