#include "articles/article_page.h"

#include <ctime>
#include <string>

#include "articles/article_interactions.h"
#include "articles/article_links.h"
#include "db/convert.h"
#include "db/database.h"
#include "core/refs/public_ref.h"
#include "core/session/session_user.h"
#include "core/view/render.h"
#include "core/web/absolute_url.h"
#include "platform/base/format.h"
#include "platform/base/json_encode.h"
#include "platform/base/utf8.h"
#include "services/item_files/row_field.h"
#include "services/markdown/markdown.h"
#include "services/records/article_attachments.h"
#include "services/records/article_records.h"
#include "services/storage/r2_public_url.h"
#include "services/tags/tag_relations.h"
#include "services/tags/tag_views.h"
#include "services/votes/vote_key.h"
#include "stores/votes/favorite_rows.h"

namespace vt {

namespace {

constexpr int kDescriptionRunes = 160;

// Unix seconds as "2006-01-02T15:04:05+08:00" in the server's local time.
std::string rfc3339Local(int64_t unix) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm local{};
  localtime_r(&t, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  return strf("%s%c%02ld:%02ld", date, offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
}

struct ArticleBody {
  TrustedHtml html;
  bool hasMermaid = false;
};

// Markdown is rendered afresh from its source; stored HTML passes the sanitiser again, so a row
// written outside the editor cannot bring markup of its own.
ArticleBody articleBody(const Row& article) {
  const int64_t format = toInt64(rowField(article, "content_format"));
  const std::string raw = toString(rowField(article, "content_raw"));
  if (articleIsMarkdown(format) && !utf8::trimSpace(raw).empty()) {
    TrustedHtml html = RenderItemDetailMarkdown(raw);
    bool mermaid = html.html.find("class=\"mermaid\"") != std::string::npos;
    return {std::move(html), mermaid};
  }
  const std::string stored = toString(rowField(article, "content_html"));
  if (!utf8::trimSpace(stored).empty()) return {articleRenderContent(kArticleFormatHTML, stored), false};
  return {articleRenderContent(format, raw), false};
}

std::string coverURL(SqlRunner* db, int64_t coverFileID) {
  if (coverFileID <= 0) return "";
  auto row = db->GetRowPrepared("SELECT object_key FROM vt_item_files WHERE id = ? AND LOWER(TRIM(status)) = 'ready'",
                                {coverFileID});
  if (!row || !*row) return "";
  return buildR2PublicObjectURL(articlePublicObjectBase(db), toString(rowField(**row, "object_key")));
}

List tagLinks(SqlRunner* db, int64_t articleID) {
  List out;
  for (const Value& tag : LoadArticleTags(*db, articleID)) {
    const Map& m = tag.asMap();
    std::string key(utf8::trimSpace(m.at("Key").asString()));
    out.push_back(Map{{"Tag", m.at("Tag")}, {"Key", key}, {"URL", tagHubPath(key)}});
  }
  return out;
}

std::string structuredData(const std::string& title, const std::string& description, int64_t publishedAt,
                           const std::string& author, const std::string& cover) {
  JSONMembers members{
      {"@context", "https://schema.org"},
      {"@type", "Article"},
      {"headline", title},
      {"description", description},
      {"datePublished", rfc3339Local(publishedAt)},
      {"author", Map{{"@type", "Person"}, {"name", author}}},
  };
  if (!cover.empty()) members.emplace_back("image", cover);
  return encodeJSONObject(members);
}

void serveArticle(http::Request& req, http::Response& res, int64_t articleID) {
  auto db = GetDB();
  if (!db) return res.error(500, "db");
  auto found = db->GetRowPrepared(
      "SELECT a.*, u.username AS author_username FROM vt_articles a LEFT JOIN vt_users u ON u.id = a.user_id "
      "WHERE a.id = ?",
      {articleID});
  if (!found || !*found) return renderNotFound(res, req);
  const Row& article = **found;

  std::optional<SessionUser> viewer = GetSessionUser(req);
  const int64_t status = toInt64(rowField(article, "status"));
  const bool isAuthor = viewer && viewer->ID == toInt64(rowField(article, "user_id"));
  const bool preview = status != kArticlePublished;
  if (preview && !(isAuthor || (viewer && viewer->Role == 1))) return renderNotFound(res, req);
  if (status == kArticleOffline || status == kArticleDeleted) return renderNotFound(res, req);

  const std::string title = toString(rowField(article, "title"));
  const std::string author = toString(rowField(article, "author_username"));
  const int64_t publishedAt = toInt64(rowField(article, "published_at"));
  ArticleBody body = articleBody(article);
  std::string description(utf8::trimmedCopy(toString(rowField(article, "summary"))));
  if (description.empty()) description = ItemIntroBrowseSnippet(toString(rowField(article, "content_raw")), kDescriptionRunes);
  const std::string cover = coverURL(db.get(), toInt64(rowField(article, "cover_file_id")));

  const std::string guestKey = ensureVoteAnonKey(res, req);
  int64_t viewCount = toInt64(rowField(article, "view_count"));
  if (!preview && req.method == "GET" && !isAuthor && recordArticleView(db.get(), articleID, viewer, req, guestKey)) {
    ++viewCount;
  }
  const Voter voter = articleViewer(viewer, guestKey);
  const VoteFlags votes =
      stores::readVoteFlags(*db, VoteTarget::Article, voter.key(), articleID).value_or(VoteFlags{});
  const bool favorited =
      viewer && stores::isFavorite(*db, stores::FavoriteTarget::Article, viewer->ID, articleID).value_or(false);
  const std::string detailURL = articleDetailURL(articleID);

  Map articleData{
      {"ID", articleID},
      {"Title", title},
      {"Summary", description},
      {"ContentHTML", std::move(body.html)},
      {"CoverURL", cover},
      {"DownloadAttachments", articleLoadDownloadAttachments(db.get(), articleID)},
      {"Author", author},
      {"PublishedAt", publishedAt},
      {"ViewCount", viewCount},
      {"LikeCount", toInt64(rowField(article, "like_count"))},
      {"DislikeCount", toInt64(rowField(article, "dislike_count"))},
      {"Liked", votes.liked},
      {"Disliked", votes.disliked},
      {"Favorited", favorited},
      {"Tags", tagLinks(db.get(), articleID)},
      {"RejectReason", toString(rowField(article, "reject_reason"))},
      {"Preview", preview},
      {"Status", status},
      {"StatusLabel", articleStatusLabel(status)},
      {"HasMermaid", body.hasMermaid},
  };
  Map data{{"ArticleRef", articleRefOrEmpty(articleID)},
           {"Article", std::move(articleData)},
           {"Comments", articleLoadVisibleComments(db.get(), articleID, voter)},
           {"DetailURL", detailURL}};

  TemplateData page = baseTemplateData(req, title, "articles", std::move(data));
  page.insert_or_assign("Title", title);
  page.insert_or_assign("Description", description);
  page.insert_or_assign("CanonicalURL", absoluteURL(req, detailURL));
  page.insert_or_assign("SchemaJSONLD", TrustedScript{structuredData(title, description, publishedAt, author, cover)});
  page.insert_or_assign("SEO", Map{{"OgTitle", title},
                                   {"OgDescription", description},
                                   {"OgImage", cover},
                                   {"RobotsNoindex", preview}});
  renderHTML(res, "public/article_detail.html", std::move(page));
}

}  // namespace

void HandlePublicArticle(http::Request& req, http::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") return res.error(405, "method");
  PathSegmentId id = ParseArticlePathSegment(utf8::trimmedCopy(req.pathValue("ref")));
  if (id.id <= 0) return renderNotFound(res, req);
  if (id.legacy) {
    std::string ref = articleRefOrEmpty(id.id);
    if (!ref.empty()) {
      std::string target = "/article/" + ref;
      if (!req.rawQuery.empty()) target += "?" + req.rawQuery;
      return res.redirect(req, target, 302);
    }
  }
  serveArticle(req, res, id.id);
}

}  // namespace vt
