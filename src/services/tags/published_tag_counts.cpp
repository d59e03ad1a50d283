/*
 * Cleans a list of tag keys, has the store count their published items and returns the counts by
 * key.
 */
#include "services/tags/published_tag_counts.h"

#include <unordered_set>

#include "platform/base/utf8.h"
#include "stores/tags/tag_relations.h"

namespace vt::services {

using namespace db;

Result<TagKeyCounts> publishedDistinctItemCountByTagKeys(SqlRunner& db, const std::vector<std::string>& keys) {
  TagKeyCounts counts;
  std::vector<std::string> asked;
  // These views point into keys, not into asked, whose strings may move as it grows.
  std::unordered_set<std::string_view> seen;
  for (const std::string& raw : keys) {
    std::string_view key = utf8::trimSpace(raw);
    if (!key.empty() && seen.insert(key).second) asked.emplace_back(key);
  }
  auto rows = stores::countPublishedItemsByTagKeys(db, asked);
  if (!rows) return std::unexpected(rows.error());
  for (const auto& [rawKey, count] : *rows) {
    std::string key(utf8::trimmedCopy(rawKey));
    // A key the store returns no row for gets no entry.
    if (!key.empty()) counts[key] = count;
  }
  return counts;
}

}  // namespace vt::services
