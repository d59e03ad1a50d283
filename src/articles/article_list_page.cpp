#include "articles/article_list_page.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "articles/article_links.h"
#include "articles/article_list_side.h"
#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/view/render.h"
#include "platform/base/utf8.h"
#include "services/item_files/row_field.h"
#include "core/view/page_nav.h"
#include "services/listing/sql_helpers.h"
#include "services/storage/r2_public_url.h"
#include "services/tags/tag_parse.h"
#include "services/tags/tag_views.h"

namespace vt {

namespace {

struct ListFilter {
  std::string tab;     // as asked; only "recommend" filters
  std::string tagKey;  // normalised
  std::string q;       // trimmed
  int64_t page = 1;
};

ListFilter readFilter(const http::Request& req) {
  const http::Values& query = req.query();
  ListFilter f;
  f.tab = utf8::trimmedCopy(query.get("tab"));
  if (f.tab.empty()) f.tab = "latest";
  f.tagKey = NormalizeTagKey(query.get("tag"));
  f.q = utf8::trimmedCopy(query.get("q"));
  f.page = std::max<int64_t>(1, parseInt64Clamped(query.get("page")));
  return f;
}

struct Where {
  std::string sql;
  SqlArgs args;
};

Where listConditions(const ListFilter& f) {
  Where w{"a.status = 2", {}};
  if (f.tab == "recommend") w.sql += " AND a.is_recommend = 1";
  if (!f.tagKey.empty()) {
    w.sql +=
        " AND EXISTS (SELECT 1 FROM vt_article_tag_rel r INNER JOIN vt_tags g ON g.id = r.tag_id "
        "WHERE r.article_id = a.id AND g.tag_key = ? AND g.status = 1)";
    w.args.push_back(f.tagKey);
  }
  if (!f.q.empty()) {
    std::string pattern = "%" + browseEscapeLike(f.q) + "%";
    w.sql += " AND (a.title LIKE ? OR a.summary LIKE ?)";
    w.args.push_back(pattern);
    w.args.push_back(pattern);
  }
  return w;
}

// The request's query values as every link of the page starts from them.
http::Values baseQuery(const http::Request& req, const ListFilter& f) {
  http::Values base = req.query();
  if (!f.tagKey.empty()) base.set("tag", f.tagKey);
  if (f.tab == "latest") {
    base.remove("tab");
  } else {
    base.set("tab", f.tab);
  }
  if (f.q.empty()) base.remove("q");
  return base;
}

std::string listLink(http::Values values) { return std::string(kArticleListPath) + "?" + values.encode(); }

std::string linkWith(const http::Values& sansPage, std::string_view key, std::string value) {
  http::Values copy = sansPage;
  copy.set(std::string(key), std::move(value));
  return listLink(std::move(copy));
}

List articleItems(const std::vector<Row>& rows, SqlRunner* db, const http::Values& sansPage) {
  std::vector<int64_t> ids;
  for (const Row& row : rows) ids.push_back(toInt64(rowField(row, "id")));
  std::map<int64_t, List> tags = tagHubTagViews(db, ids, TagHubKind::Article);
  const std::string publicBase = articlePublicObjectBase(db);
  List items;
  for (const Row& row : rows) {
    int64_t id = toInt64(rowField(row, "id"));
    List tagLinks;
    for (const Value& tag : tags[id]) {
      const Map& view = tag.asMap();
      tagLinks.push_back(Map{{"Tag", view.at("Tag")}, {"URL", linkWith(sansPage, "tag", view.at("Key").asString())}});
    }
    items.push_back(Map{{"ID", id},
                        {"Title", toString(rowField(row, "title"))},
                        {"Summary", toString(rowField(row, "summary"))},
                        {"PublishedAt", toInt64(rowField(row, "published_at"))},
                        {"ViewCount", toInt64(rowField(row, "view_count"))},
                        {"LikeCount", toInt64(rowField(row, "like_count"))},
                        {"IsRecommend", toInt64(rowField(row, "is_recommend")) == 1},
                        {"ThumbURL", buildR2PublicObjectURL(publicBase, toString(rowField(row, "cover_key")))},
                        {"Author", toString(rowField(row, "username"))},
                        {"DetailURL", articleDetailURL(id)},
                        {"Tags", std::move(tagLinks)}});
  }
  return items;
}

}  // namespace

void HandleArticleBrowse(http::Request& req, http::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") return res.error(405, "method");
  auto db = GetDB();
  if (!db) return res.error(500, "db");

  ListFilter f = readFilter(req);
  Where where = listConditions(f);
  const int64_t total =
      toInt64(Value(lookupOne(db.get(), "SELECT COUNT(*) AS c FROM vt_articles a WHERE " + where.sql, where.args)));
  const int64_t totalPages = std::max<int64_t>(1, (total + kArticleListPageSize - 1) / kArticleListPageSize);
  const int64_t page = std::min(f.page, totalPages);

  SqlArgs args = where.args;
  args.push_back(kArticleListPageSize);
  args.push_back((page - 1) * kArticleListPageSize);
  auto rows = db->GetAllPrepared(
      "SELECT a.id, a.title, a.summary, a.published_at, a.view_count, a.like_count, a.is_recommend, u.username, "
      "f.object_key AS cover_key FROM vt_articles a LEFT JOIN vt_users u ON u.id = a.user_id" +
          std::string(kReadyCoverJoin) + "WHERE " + where.sql +
          " ORDER BY a.is_recommend DESC, a.published_at DESC LIMIT ? OFFSET ?",
      args);
  if (!rows) return res.error(500, "query");

  http::Values base = baseQuery(req, f);
  http::Values sansPage = base;
  sansPage.remove("page");
  http::Values clearTag = sansPage;
  clearTag.remove("tag");
  std::string urlPrev, urlNext;
  if (page > 1) urlPrev = page - 1 >= 2 ? linkWith(sansPage, "page", std::to_string(page - 1)) : listLink(sansPage);
  if (page < totalPages) urlNext = linkWith(sansPage, "page", std::to_string(page + 1));

  Map data{
      {"Tab", f.tab},
      {"TagKey", f.tagKey},
      {"SearchQuery", f.q},
      {"Items", articleItems(*rows, db.get(), sansPage)},
      {"Total", total},
      {"Page", page},
      {"PageSize", kArticleListPageSize},
      {"TotalPages", totalPages},
      {"HasPrev", page > 1},
      {"HasNext", page < totalPages},
      {"URLPrev", urlPrev},
      {"URLNext", urlNext},
      {"PageNav", browseBuildPageNav(kArticleListPath, base, page, totalPages)},
      {"TagCloud", articleBrowseTagCloud(db.get(), f.tagKey, f.tab, f.q)},
      {"URLRecommend", linkWith(sansPage, "tab", "recommend")},
      {"URLLatest", linkWith(sansPage, "tab", "latest")},
      {"URLTagClear", listLink(clearTag)},
      {"HasTagFilter", !f.tagKey.empty()},
      {"ListPath", std::string(kArticleListPath)},
      {"RankingRecommend", articleBrowseSidebarRecommend(db.get())},
      {"RankingLatest", articleBrowseSidebarLatest(db.get())},
  };
  TemplateData pageData = baseTemplateData(req, T("article_browse_title"), "articles", std::move(data));
  pageData.insert_or_assign("Description", T("article_browse_desc"));
  renderHTML(res, "public/articles.html", std::move(pageData));
}

}  // namespace vt
