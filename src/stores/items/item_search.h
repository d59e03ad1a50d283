#pragma once
// Published items whose title or intro, in a locale's translation where it has one, match a
// LIKE pattern: id, title, intro, published_at, download_count, access_mode, first_cat_name and
// main_lang_zh (dictionary names in English where asked and held), newest first.
#include <cstdint>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"

namespace vt::stores {

[[nodiscard]] Result<std::vector<Row>> searchPublishedItems(db::SqlRunner& db, std::string_view locale,
                                                            std::string_view likePattern, int limit, bool englishNames);

}  // namespace vt::stores
