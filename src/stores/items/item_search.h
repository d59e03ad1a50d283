#pragma once
// Published items whose title or intro, in a locale's translation where it has one, match a
// LIKE pattern, newest first.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

// A matching item; the texts in the locale's translation where it has one, the dictionary names
// in English where asked and held, "" for none.
struct ItemSearchHit {
  int64_t id = 0;
  std::string title;
  std::string intro;
  int64_t publishedAt = 0;
  int64_t downloadCount = 0;
  int64_t accessMode = 0;  // 1: paid access
  std::string firstCategoryName;
  std::string languageName;  // of the main language
};

[[nodiscard]] Result<std::vector<ItemSearchHit>> searchPublishedItems(db::SqlRunner& db, std::string_view locale,
                                                                      std::string_view likePattern, int limit,
                                                                      bool englishNames);

}  // namespace vt::stores
