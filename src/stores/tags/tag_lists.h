#pragma once
// Lists of registry tags: the back office's tag list, the tag hub's tag and the tag cloud.
#include <cstdint>
#include <optional>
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

struct CloudCount {
  std::string key;
  std::string label;  // the smallest text written for the key
  int64_t count = 0;  // published item tag rows
};
// The legacy tag keys of published items, most used first.
[[nodiscard]] Result<std::vector<CloudCount>> listTagCloud(db::SqlRunner& db);

}  // namespace vt::stores
