/*
 * Turns the tag rows read from the tag hub for a set of articles into typed views grouped by
 * article id; a tag counts as linked when its row has a truthy URL.
 */
#include "articles/article_tag_views.h"

#include "db/convert.h"
#include "services/tags/tag_views.h"

namespace vt::articles {

using namespace vt::db;
using namespace vt::services;

std::map<int64_t, std::vector<ArticleTagView>> articleTagViews(SqlRunner& db, const std::vector<int64_t>& ids) {
  std::map<int64_t, std::vector<ArticleTagView>> out;
  for (const auto& [id, tags] : tagHubTagViews(db, ids, TagHubKind::Article)) {
    std::vector<ArticleTagView>& views = out[id];
    for (const Value& tag : tags) {
      views.push_back({.tag = toString(tag["Tag"]), .key = toString(tag["Key"]), .linked = tag["URL"].truthy()});
    }
  }
  return out;
}

}  // namespace vt::articles
