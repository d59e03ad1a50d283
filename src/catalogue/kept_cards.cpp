#include "catalogue/kept_cards.h"

#include <map>
#include <string>

#include "catalogue/kept_reads.h"
#include "catalogue/row_column.h"
#include "db/convert.h"
#include "stores/items/item_cards.h"

namespace vt::catalogue {

Result<std::vector<Row>> keptCardsByIDs(SqlRunner& db, std::span<const int64_t> ids) {
  // About 3 KB a card.
  static KeptReads<Row> kept(2048, KeptFollows::CatalogueAndCounters);
  const auto stamp = kept.stamp();
  std::map<int64_t, Row> byID;
  std::vector<int64_t> missing;
  for (int64_t id : ids) {
    if (auto row = kept.find(std::to_string(id))) {
      byID.insert_or_assign(id, std::move(*row));
    } else {
      missing.push_back(id);
    }
  }
  if (!missing.empty()) {
    auto read = stores::cardsByIDs(db, missing);
    if (!read) return std::unexpected(read.error());
    for (Row& row : *read) {
      const int64_t id = toInt64(column(row, "id"));
      kept.keep(std::to_string(id), row, stamp);
      byID.insert_or_assign(id, std::move(row));
    }
  }
  std::vector<Row> out;
  out.reserve(ids.size());
  for (int64_t id : ids) {
    // An item gone since its id was read is left out.
    if (auto it = byID.find(id); it != byID.end()) out.push_back(it->second);
  }
  return out;
}

}  // namespace vt::catalogue
