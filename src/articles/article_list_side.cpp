/*
 * Builds the parts around the article list, each from one store read whose error is passed on to
 * the caller. Tag links are put together here from the current tab and search, in the same form
 * the list's handler reads back.
 */
#include "articles/article_list_side.h"

#include <string>

#include "articles/article_links.h"
#include "platform/base/utf8.h"
#include "platform/http/request.h"
#include "stores/articles/article_reads.h"
#include "stores/tags/tag_lists.h"

namespace vt::articles {

using namespace vt::db;

Result<List> articleBrowseTagCloud(SqlRunner& db, std::string_view tagKey, std::string_view tab, std::string_view q) {
  auto tags = stores::listArticleTagCloud(db, int64_t{kArticleTagCloudSize});
  if (!tags) return std::unexpected(tags.error());
  List out;
  for (const stores::TagEntry& tag : *tags) {
    std::string key = utf8::trimmedCopy(tag.key);
    // A tag with a blank key could not filter the list, so it is skipped; the cloud may then hold
    // fewer tags than were asked for.
    if (key.empty()) continue;
    std::string label = utf8::trimmedCopy(tag.name);
    // Each tag starts from empty values, and no page is set, so its link opens the first page of
    // the filtered list.
    http::Values query;
    if (tab != "latest") query.set("tab", std::string(tab));
    if (!q.empty()) query.set("q", std::string(q));
    query.set("tag", key);
    // The active tag is found by exact comparison, so tagKey must already be normalised, as the
    // handler passes it. A tag with a blank name is labelled with its key.
    out.push_back(Map{{"Key", key},
                      {"Label", label.empty() ? key : label},
                      {"Count", tag.articleCount},
                      {"Active", key == tagKey},
                      {"URL", std::string(kArticleListPath) + "?" + query.encode()}});
  }
  return out;
}

Result<List> articleBrowseSidebar(SqlRunner& db, bool recommendedOnly, std::string_view refSecret) {
  auto entries = stores::listLatestArticles(db, recommendedOnly, kArticleSidebarSize);
  if (!entries) return std::unexpected(entries.error());
  List out;
  for (const stores::ArticleEntry& entry : *entries) {
    const stores::ArticleRecord& a = entry.article;
    out.push_back(Map{{"ID", a.id},
                      {"Title", a.title},
                      {"Author", entry.author},
                      {"ViewCount", a.viewCount},
                      {"LikeCount", a.likeCount},
                      {"DetailURL", articleDetailURL(a.id, refSecret)}});
  }
  return out;
}

}  // namespace vt::articles
