#include "articles/article_page.h"

#include <set>
#include <string>

#include "articles/article_interactions.h"
#include "articles/article_links.h"
#include "articles/article_page_view.h"
#include "articles/article_views.h"
#include "core/refs/public_ref.h"
#include "core/route/route_context.h"
#include "core/settings/site_settings.h"
#include "core/view/error_reply.h"
#include "core/view/render.h"
#include "core/web/client_address.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/markdown/markdown.h"
#include "services/records/article_attachments.h"
#include "services/records/article_records.h"
#include "services/storage/r2_public_url.h"
#include "services/tags/tag_relations.h"
#include "services/votes/vote_key.h"
#include "stores/articles/article_reads.h"
#include "stores/comments/comment_lists.h"
#include "stores/tags/tag_registry.h"
#include "stores/votes/viewer_marks.h"

namespace vt::articles {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr int kDescriptionRunes = 160;

struct ArticleBody {
  TrustedHtml html;
  bool hasMermaid = false;
};

// Markdown is rendered from its source; stored HTML passes the sanitiser again, so a row written
// outside the editor cannot bring markup of its own. Both are kept by their text, so a view costs
// neither once the body has been shown (or saved).
ArticleBody articleBody(const stores::ArticleRecord& article) {
  const int64_t format = article.contentFormat;
  const std::string& raw = article.contentRaw;
  if (articleIsMarkdown(format) && !utf8::trimSpace(raw).empty()) {
    TrustedHtml html = KeptItemDetailMarkdown(raw);
    bool mermaid = html.html.find("class=\"mermaid\"") != std::string::npos;
    return {std::move(html), mermaid};
  }
  if (!utf8::trimSpace(article.contentHtml).empty()) {
    return {articleRenderContent(stores::kArticleFormatHTML, article.contentHtml), false};
  }
  return {articleRenderContent(format, raw), false};
}

std::string coverURL(SqlRunner& db, const RouteContext& ctx, const stores::ArticleEntry& entry) {
  if (entry.article.coverFileID <= 0 || entry.coverKey.empty()) return "";
  return buildR2PublicObjectURL(effectiveR2PublicURL(db, ctx.objectPublicURL()), entry.coverKey);
}

Result<std::vector<ArticleTagView>> articleTags(SqlRunner& db, int64_t articleID) {
  auto tags = LoadArticleTags(db, articleID);
  if (!tags) return std::unexpected(tags.error());
  std::vector<ArticleTagView> out;
  std::set<std::string> keys;
  for (const Value& tag : *tags) {
    out.push_back({.tag = toString(tag["Tag"]), .key = utf8::trimmedCopy(toString(tag["Key"]))});
    keys.insert(out.back().key);
  }
  auto enabled = stores::enabledTagKeys(db, keys);
  if (!enabled) return std::unexpected(enabled.error());
  for (ArticleTagView& tag : out) tag.linked = enabled->contains(tag.key);
  return out;
}

void serveArticle(http::Request& req, http::Response& res, const RouteContext& ctx, int64_t articleID) {
  Database& db = ctx.db();
  auto found = stores::findArticleEntry(db, articleID);
  if (!found) return respondError(req, res, found.error());
  if (!*found) return renderNotFound(req, res);
  const stores::ArticleEntry& entry = **found;
  const stores::ArticleRecord& article = entry.article;

  const std::optional<SessionUser>& viewer = ctx.viewer();
  const stores::ArticleStatus status = article.status;
  const bool isAuthor = viewer && viewer->ID == article.userID;
  const bool preview = status != stores::ArticleStatus::Published;
  if (preview && !(isAuthor || (viewer && viewer->isAdmin()))) return renderNotFound(req, res);
  if (status == stores::ArticleStatus::Offline || status == stores::ArticleStatus::Deleted) {
    return renderNotFound(req, res);
  }

  ArticleBody body = articleBody(article);
  std::string description(utf8::trimmedCopy(article.summary));
  if (description.empty()) description = ItemIntroBrowseSnippet(article.contentRaw, kDescriptionRunes);
  auto tags = articleTags(db, articleID);
  auto downloads = articleLoadDownloadAttachments(db, articleID);
  if (!tags) return respondError(req, res, tags.error());
  if (!downloads) return respondError(req, res, downloads.error());

  GuestVoteKey guest = guestVoteKey(req);
  if (guest.fresh) res.setCookie(voteAnonCookie(guest.key));
  const std::string guestKey = std::move(guest.key);
  // The shown count is the stored one: views are written about once a second (article_views.h).
  // structure-allow(method-test): the route serves HEAD as GET, and a HEAD shows no page to count as a view
  if (!preview && req.method == "GET" && !isAuthor) {
    recordArticleView(db, articleID, {viewer ? std::optional(viewer->ID) : std::nullopt, clientKey(req), guestKey});
  }
  const Voter voter = articleViewer(viewer, guestKey);
  auto comments =
      stores::listArticlePageComments(db, articleID, viewer ? viewer->ID : int64_t{0}, kArticlePageCommentLimit);
  if (!comments) return respondError(req, res, comments.error());
  std::vector<int64_t> commentIDs;
  for (const stores::ArticleCommentEntry& c : *comments) commentIDs.push_back(c.id);
  // The viewer's own marks, in one statement: a failed read is the page's error, never "not voted"
  // or "not kept".
  auto marks = stores::readViewerMarks(db, {.voter = voter.key(),
                                            .target = VoteTarget::Article,
                                            .targetID = articleID,
                                            .commentTarget = VoteTarget::ArticleComment,
                                            .commentIDs = std::move(commentIDs),
                                            .favorite = stores::FavoriteTarget::Article});
  if (!marks) return respondError(req, res, marks.error());

  const ArticlePageView view{
      .id = articleID,
      .refSecret = ctx.refSecret(),
      .title = article.title,
      .author = entry.author,
      .description = std::move(description),
      .contentHTML = std::move(body.html),
      .hasMermaid = body.hasMermaid,
      .coverURL = coverURL(db, ctx, entry),
      .downloadAttachments = std::move(*downloads),
      .publishedAt = article.publishedAt,
      .viewCount = article.viewCount,
      .likeCount = article.likeCount,
      .dislikeCount = article.dislikeCount,
      .liked = marks->votes.liked,
      .disliked = marks->votes.disliked,
      .favorited = marks->favorite,
      .tags = std::move(*tags),
      .rejectReason = article.rejectReason,
      .status = status,
      .preview = preview,
      .comments = articleCommentViews(*comments, marks->commentVotes),
  };
  renderHTML(req, res, "public/article_detail.html", articlePageData(req, view));
}

}  // namespace

void HandlePublicArticle(http::Request& req, http::Response& res, const RouteContext& ctx) {
  PathSegmentId id = parsePathSegment(RefKind::Article, utf8::trimmedCopy(req.pathValue("ref")), ctx.refSecret());
  if (id.id <= 0) return renderNotFound(req, res);
  if (id.legacy) {
    std::string ref = articleRefOrEmpty(id.id, ctx.refSecret());
    if (!ref.empty()) {
      std::string target = "/article/" + ref;
      if (!req.rawQuery.empty()) target += "?" + req.rawQuery;
      return res.redirect(req, target, 302);
    }
  }
  serveArticle(req, res, ctx, id.id);
}

}  // namespace vt::articles
