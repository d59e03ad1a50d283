#include "catalogue/tag_cloud.h"

#include <optional>
#include <string>
#include <vector>

#include "catalogue/kept_reads.h"
#include "catalogue/row_column.h"
#include "db/convert.h"
#include "platform/base/utf8.h"

namespace vt {

namespace {

std::optional<std::vector<CloudTag>> readTags(SqlRunner* db) {
  auto rows = db->GetAllPrepared(
      "SELECT t.tag_key AS k, MIN(t.tag) AS disp, COUNT(*) AS cnt FROM vt_item_tags t "
      "INNER JOIN vt_items i ON i.id = t.item_id AND i.status = ? GROUP BY t.tag_key ORDER BY cnt DESC LIMIT 40",
      {2});
  if (!rows) return std::nullopt;
  std::vector<CloudTag> tags;
  for (const Row& row : *rows) {
    std::string key(utf8::trimmedCopy(toString(column(row, "k"))));
    if (key.empty()) continue;
    std::string label(utf8::trimmedCopy(toString(column(row, "disp"))));
    if (label.empty()) label = key;
    tags.push_back({std::move(key), std::move(label), toInt64(column(row, "cnt"))});
  }
  return tags;
}

}  // namespace

std::optional<std::vector<CloudTag>> browseTagCloudTags(SqlRunner* db) {
  // The statement groups every published tag row: one read at a time.
  static KeptReads<std::vector<CloudTag>> kept(1, true);
  return kept.get("", [db] { return readTags(db); });
}

}  // namespace vt
