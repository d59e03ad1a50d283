#pragma once
// Lookups and writes of the tag registry.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/tags/tag_record.h"

namespace vt::stores {

[[nodiscard]] Result<std::optional<RegisteredTag>> findTagByKey(db::SqlRunner& db, std::string_view key);
// The keys among `keys` whose registry tag is enabled; none asked, none read.
[[nodiscard]] Result<std::set<std::string>> enabledTagKeys(db::SqlRunner& db, const std::set<std::string>& keys);
// Registers the key as pending; a row a concurrent save registered meanwhile is taken instead of
// failing on the unique key. The row's id.
[[nodiscard]] Result<int64_t> registerPendingTag(db::SqlRunner& db, std::string_view name, std::string_view key,
                                                 int64_t createdAt);
struct TagFields {
  std::string name;
  std::string key;
  TagStatus status = TagStatus::Active;
  int64_t sortOrder = 0;
};

struct TagNaming {
  int64_t id = 0;
  std::string name;
  std::string key;
};

// Another tag (any tag when exceptID is 0) holds the key.
[[nodiscard]] Result<bool> tagKeyTaken(db::SqlRunner& db, std::string_view key, int64_t exceptID);
[[nodiscard]] Result<int64_t> insertTag(db::SqlRunner& db, const TagFields& fields, int64_t createdAt);
// Rows changed.
[[nodiscard]] Result<int64_t> updateTag(db::SqlRunner& db, int64_t tagID, const TagFields& fields);
[[nodiscard]] Result<int64_t> setTagStatus(db::SqlRunner& db, int64_t tagID, TagStatus status);
[[nodiscard]] Result<std::optional<TagNaming>> readTagNaming(db::SqlRunner& db, int64_t tagID);
// The same, the row locked for the rest of the transaction.
[[nodiscard]] Result<std::optional<TagNaming>> lockTagNaming(db::SqlRunner& db, int64_t tagID);

// Recomputes item_count and article_count of the tag from its relations to published rows.
[[nodiscard]] Status recountTag(db::SqlRunner& db, int64_t tagID);

}  // namespace vt::stores
