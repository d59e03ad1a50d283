#include "services/tags/published_tag_counts.h"

#include <unordered_set>

#include "db/convert.h"
#include "platform/base/utf8.h"
#include "services/item_files/row_field.h"

namespace vt {

std::map<std::string, int64_t, std::less<>> publishedDistinctItemCountByTagKeys(SqlRunner* db,
                                                                                const std::vector<std::string>& keys) {
  std::map<std::string, int64_t, std::less<>> counts;
  if (!db) return counts;
  SqlArgs args;
  std::string placeholders;
  std::unordered_set<std::string_view> seen;
  for (const std::string& raw : keys) {
    std::string_view key = utf8::trimSpace(raw);
    if (key.empty() || !seen.insert(key).second) continue;
    placeholders += placeholders.empty() ? "?" : ",?";
    args.emplace_back(std::string(key));
  }
  if (args.empty()) return counts;
  auto rows = db->GetAllPrepared(
      "SELECT t.tag_key AS k, COUNT(DISTINCT t.item_id) AS c FROM vt_item_tags t "
      "INNER JOIN vt_items i ON i.id = t.item_id AND i.status = 2 WHERE t.tag_key IN (" +
          placeholders + ") GROUP BY t.tag_key",
      args);
  if (!rows) return counts;
  for (const Row& row : *rows) {
    std::string key(utf8::trimmedCopy(toString(rowField(row, "k"))));
    if (!key.empty()) counts[key] = toInt64(rowField(row, "c"));
  }
  return counts;
}

}  // namespace vt
