#include "articles/article_page.h"

#include <ctime>
#include <string>

#include "articles/article_interactions.h"
#include "articles/article_links.h"
#include "db/database.h"
#include "core/refs/public_ref.h"
#include "core/session/request_context.h"
#include "core/settings/site_settings.h"
#include "core/view/render.h"
#include "core/web/absolute_url.h"
#include "core/web/request_helpers.h"
#include "core/view/error_reply.h"
#include "platform/base/format.h"
#include "platform/base/json_encode.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/markdown/markdown.h"
#include "services/records/article_attachments.h"
#include "services/records/article_records.h"
#include "services/storage/r2_public_url.h"
#include "services/tags/tag_relations.h"
#include "services/tags/tag_views.h"
#include "services/votes/vote_key.h"
#include "stores/articles/article_reads.h"
#include "stores/votes/favorite_rows.h"

namespace vt::articles {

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
ArticleBody articleBody(const stores::ArticleRecord& article) {
  const int64_t format = article.contentFormat;
  const std::string& raw = article.contentRaw;
  if (articleIsMarkdown(format) && !utf8::trimSpace(raw).empty()) {
    TrustedHtml html = RenderItemDetailMarkdown(raw);
    bool mermaid = html.html.find("class=\"mermaid\"") != std::string::npos;
    return {std::move(html), mermaid};
  }
  if (!utf8::trimSpace(article.contentHtml).empty()) {
    return {articleRenderContent(stores::kArticleFormatHTML, article.contentHtml), false};
  }
  return {articleRenderContent(format, raw), false};
}

std::string coverURL(SqlRunner& db, const RequestContext& context, const stores::ArticleEntry& entry) {
  if (entry.article.coverFileID <= 0 || entry.coverKey.empty()) return "";
  return buildR2PublicObjectURL(effectiveR2PublicURL(&db, context.objectPublicURL()), entry.coverKey);
}

Result<List> tagLinks(SqlRunner& db, int64_t articleID) {
  auto tags = LoadArticleTags(db, articleID);
  if (!tags) return std::unexpected(tags.error());
  List out;
  for (const Value& tag : *tags) {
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
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  Database* db = context->db().get();
  if (!db) return res.error(500, "db");
  auto found = stores::findArticleEntry(*db, articleID);
  if (!found) return respondError(req, res, found.error());
  if (!*found) return renderNotFound(res, req);
  const stores::ArticleEntry& entry = **found;
  const stores::ArticleRecord& article = entry.article;

  const std::optional<SessionUser>& viewer = context->user();
  const stores::ArticleStatus status = article.status;
  const bool isAuthor = viewer && viewer->ID == article.userID;
  const bool preview = status != stores::ArticleStatus::Published;
  if (preview && !(isAuthor || (viewer && viewer->Role == 1))) return renderNotFound(res, req);
  if (status == stores::ArticleStatus::Offline || status == stores::ArticleStatus::Deleted) {
    return renderNotFound(res, req);
  }

  const std::string& title = article.title;
  const std::string& author = entry.author;
  const int64_t publishedAt = article.publishedAt;
  ArticleBody body = articleBody(article);
  std::string description(utf8::trimmedCopy(article.summary));
  if (description.empty()) description = ItemIntroBrowseSnippet(article.contentRaw, kDescriptionRunes);
  const std::string cover = coverURL(*db, *context, entry);
  auto tags = tagLinks(*db, articleID);
  auto downloads = articleLoadDownloadAttachments(*db, articleID);
  if (!tags) return respondError(req, res, tags.error());
  if (!downloads) return respondError(req, res, downloads.error());

  const std::string guestKey = ensureVoteAnonKey(res, req);
  int64_t viewCount = article.viewCount;
  if (!preview && req.method == "GET" && !isAuthor &&
      recordArticleView(*db, articleID, viewer, getClientIP(req, context->trustForwardedHost()), guestKey)) {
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
      {"DownloadAttachments", std::move(*downloads)},
      {"Author", author},
      {"PublishedAt", publishedAt},
      {"ViewCount", viewCount},
      {"LikeCount", article.likeCount},
      {"DislikeCount", article.dislikeCount},
      {"Liked", votes.liked},
      {"Disliked", votes.disliked},
      {"Favorited", favorited},
      {"Tags", std::move(*tags)},
      {"RejectReason", article.rejectReason},
      {"Preview", preview},
      {"Status", static_cast<int64_t>(status)},
      {"StatusLabel", articleStatusLabel(status)},
      {"HasMermaid", body.hasMermaid},
  };
  Map data{{"ArticleRef", articleRefOrEmpty(articleID)},
           {"Article", std::move(articleData)},
           {"Comments", articleLoadVisibleComments(*db, articleID, voter)},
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

}  // namespace vt::articles
