#pragma once
// The tags the article pages show on each article.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/sql_runner.h"

namespace vt::articles {

struct ArticleTagView {
  std::string tag;  // as shown
  std::string key;
  bool linked = false;  // the tag is enabled, so its hub and the filtered list hold something
};

// Each article's tags, read in at most two statements; articles without tags are absent.
std::map<int64_t, std::vector<ArticleTagView>> articleTagViews(db::SqlRunner& db, const std::vector<int64_t>& ids);

}  // namespace vt::articles
