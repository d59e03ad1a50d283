#include "articles/article_list_side.h"

#include <string>

#include "articles/article_links.h"
#include "db/convert.h"
#include "platform/base/utf8.h"
#include "platform/http/request.h"
#include "services/item_files/row_field.h"
#include "stores/tags/tag_lists.h"

namespace vt {

namespace {

List articleBrowseSidebarRows(SqlRunner* db, std::string_view extraCondition) {
  List out;
  if (!db) return out;
  auto rows = db->GetAllPrepared(
      "SELECT a.id, a.title, a.view_count, a.like_count, u.username FROM vt_articles a "
      "LEFT JOIN vt_users u ON u.id = a.user_id WHERE a.status = 2" +
          std::string(extraCondition) + " ORDER BY a.published_at DESC LIMIT ?",
      {int64_t{kArticleSidebarSize}});
  if (!rows) return out;
  for (const Row& row : *rows) {
    int64_t id = toInt64(rowField(row, "id"));
    out.push_back(Map{{"ID", id},
                      {"Title", toString(rowField(row, "title"))},
                      {"Author", toString(rowField(row, "username"))},
                      {"ViewCount", toInt64(rowField(row, "view_count"))},
                      {"LikeCount", toInt64(rowField(row, "like_count"))},
                      {"DetailURL", articleDetailURL(id)}});
  }
  return out;
}

}  // namespace

List articleBrowseTagCloud(SqlRunner* db, std::string_view tagKey, std::string_view tab, std::string_view q) {
  List out;
  if (!db) return out;
  auto tags = stores::listArticleTagCloud(*db, int64_t{kArticleTagCloudSize});
  if (!tags) return out;
  for (const stores::TagEntry& tag : *tags) {
    std::string key = utf8::trimmedCopy(tag.key);
    if (key.empty()) continue;
    std::string label = utf8::trimmedCopy(tag.name);
    http::Values query;
    if (tab != "latest") query.set("tab", std::string(tab));
    if (!q.empty()) query.set("q", std::string(q));
    query.set("tag", key);
    out.push_back(Map{{"Key", key},
                      {"Label", label.empty() ? key : label},
                      {"Count", tag.articleCount},
                      {"Active", key == tagKey},
                      {"URL", std::string(kArticleListPath) + "?" + query.encode()}});
  }
  return out;
}

List articleBrowseSidebarRecommend(SqlRunner* db) { return articleBrowseSidebarRows(db, " AND a.is_recommend = 1"); }

List articleBrowseSidebarLatest(SqlRunner* db) { return articleBrowseSidebarRows(db, ""); }

}  // namespace vt
