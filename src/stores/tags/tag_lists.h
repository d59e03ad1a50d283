#pragma once
// Lists of registry tags (the back office's tag list, the tag hub's tag) and the published items'
// legacy tag rows the tag cloud counts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/tags/tag_record.h"

namespace vt::stores {

struct TagEntry {
  int64_t id = 0;
  std::string name;
  std::string key;
  TagStatus status = TagStatus::Active;
  int64_t sortOrder = 0;
  int64_t itemCount = 0;
  int64_t articleCount = 0;
  int64_t createdAt = 0;
};

// Tags whose name or key holds `search` (a LIKE pattern, escaped by the caller; empty: all),
// with the status when given: enabled first, by sort order, then the most used.
[[nodiscard]] Result<std::vector<TagEntry>> listTagsForAdmin(db::SqlRunner& db, std::string_view likePattern,
                                                             std::optional<TagStatus> status, int64_t limit);

// The tag of the key with its name, status and counts (sort order and creation are not read).
[[nodiscard]] Result<std::optional<TagEntry>> readTagByKey(db::SqlRunner& db, std::string_view key);

// Enabled tags that published articles carry, the most carried first (id, name, key and the
// article count are read).
[[nodiscard]] Result<std::vector<TagEntry>> listArticleTagCloud(db::SqlRunner& db, int64_t limit);

// A legacy tag row of a published item.
struct PublishedTagRow {
  int64_t itemID = 0;
  std::string key;
  std::string tag;
};
// Every legacy tag row of published items, in no order.
[[nodiscard]] Result<std::vector<PublishedTagRow>> listPublishedTagRows(db::SqlRunner& db);
// The same of these items alone: none for an item that is not published (or not there).
[[nodiscard]] Result<std::vector<PublishedTagRow>> listPublishedTagRowsOf(db::SqlRunner& db,
                                                                          std::span<const int64_t> itemIDs);

}  // namespace vt::stores
