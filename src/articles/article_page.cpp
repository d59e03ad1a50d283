#include "articles/article_page.h"

#include <iterator>
#include <string>
#include <string_view>

#include "articles/article_interactions.h"
#include "articles/article_links.h"
#include "articles/article_page_reads.h"
#include "articles/article_page_view.h"
#include "articles/article_views.h"
#include "core/refs/public_ref.h"
#include "core/route/route_context.h"
#include "core/settings/site_settings.h"
#include "core/view/error_reply.h"
#include "core/view/kept_member_pages.h"
#include "core/view/render.h"
#include "core/web/client_address.h"
#include "core/web/request_helpers.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/tmpl/viewer_parts.h"
#include "services/markdown/markdown.h"
#include "services/records/article_records.h"
#include "services/storage/r2_public_url.h"
#include "services/votes/vote_key.h"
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

// What an article page reads: every group but the members' own marks and the view log.
constexpr db::ChangeGroups kArticlePageReads =
    db::kAllChangeGroups & ~db::groups(db::ChangeGroup::ViewerMarks, db::ChangeGroup::ArticleViews);
// The page's values of the viewer's own: on the article, and on each comment.
constexpr std::string_view kArticleViewerFields[] = {"Liked", "Disliked", "Favorited"};
constexpr std::string_view kCommentLiked = "CommentLiked";
constexpr std::string_view kCommentDisliked = "CommentDisliked";

// The viewer's own marks on the article and the comments shown: a failed read is the page's
// error, never "not voted" or "not kept".
Result<stores::ViewerMarks> articleMarks(SqlRunner& db, const Voter& voter, int64_t articleID,
                                         const std::vector<stores::ArticleCommentEntry>& comments) {
  std::vector<int64_t> commentIDs;
  for (const stores::ArticleCommentEntry& c : comments) commentIDs.push_back(c.id);
  return stores::readViewerMarks(db, {.voter = voter.key(),
                                      .target = VoteTarget::Article,
                                      .targetID = articleID,
                                      .commentTarget = VoteTarget::ArticleComment,
                                      .commentIDs = std::move(commentIDs),
                                      .favorite = stores::FavoriteTarget::Article});
}

ArticlePageView articlePageView(SqlRunner& db, const RouteContext& ctx, const ArticlePageReads& reads, bool preview,
                                const std::vector<stores::ArticleCommentEntry>& comments,
                                const stores::ViewerMarks& marks) {
  const stores::ArticleEntry& entry = reads.entry;
  const stores::ArticleRecord& article = entry.article;
  ArticleBody body = articleBody(article);
  std::string description(utf8::trimmedCopy(article.summary));
  if (description.empty()) description = ItemIntroBrowseSnippet(article.contentRaw, kDescriptionRunes);
  return ArticlePageView{
      .id = article.id,
      .refSecret = ctx.refSecret(),
      .title = article.title,
      .author = entry.author,
      .description = std::move(description),
      .contentHTML = std::move(body.html),
      .hasMermaid = body.hasMermaid,
      .coverURL = coverURL(db, ctx, entry),
      .downloadAttachments = reads.downloads,
      .publishedAt = article.publishedAt,
      .viewCount = article.viewCount,
      .likeCount = article.likeCount,
      .dislikeCount = article.dislikeCount,
      .liked = marks.votes.liked,
      .disliked = marks.votes.disliked,
      .favorited = marks.favorite,
      .tags = reads.tags,
      .rejectReason = article.rejectReason,
      .status = article.status,
      .preview = preview,
      .comments = articleCommentViews(comments, marks.commentVotes),
  };
}

// Whether the viewer is shown the page members share: a published article that is not theirs,
// with none of their comments held for review, to a member who is no administrator.
bool sharesMemberArticlePage(const std::optional<SessionUser>& viewer, const ArticlePageReads& reads, bool preview) {
  if (!viewer || preview || viewer->isAdmin() || viewer->ID == reads.entry.article.userID || !reads.allHeld) {
    return false;
  }
  for (const stores::ArticleCommentEntry& held : reads.held) {
    if (held.userID == viewer->ID) return false;
  }
  return true;
}

// The page data with placeholders for the viewer's own values.
void markArticlePageViewer(TemplateData& page) {
  Map data = page["Data"].asMap();
  Map article = data["Article"].asMap();
  for (std::string_view field : kArticleViewerFields) {
    article.insert_or_assign(std::string(field), tmpl::viewerValue(field));
  }
  data.insert_or_assign("Article", std::move(article));
  data.insert_or_assign("Comments",
                        withEntryPlaceholders(data["Comments"].asList(), {kCommentLiked, kCommentDisliked}));
  page.insert_or_assign("Data", std::move(data));
  frameForMembers(page);
}

Map articleViewerValues(const SessionUser& viewer, const stores::ViewerMarks& marks) {
  Map values = frameViewerValues(viewer);
  const bool shown[] = {marks.votes.liked, marks.votes.disliked, marks.favorite};
  for (std::size_t i = 0; i < std::size(kArticleViewerFields); ++i) {
    values.insert_or_assign(std::string(kArticleViewerFields[i]), shown[i]);
  }
  for (const auto& [id, flags] : marks.commentVotes) {
    values.insert_or_assign(entryViewerKey(kCommentLiked, id), flags.liked);
    values.insert_or_assign(entryViewerKey(kCommentDisliked, id), flags.disliked);
  }
  return values;
}

// A member's view of the page members share, rendered once and kept.
void serveMemberArticlePage(const http::Request& req, http::Response& res, const RouteContext& ctx,
                            const ArticlePageReads& reads) {
  Database& db = ctx.db();
  const SessionUser& viewer = *ctx.viewer();
  auto page = keptMemberPage<kArticlePageReads>(req, &ctx.config(), db, [&]() -> Result<PartedPagePtr> {
    TemplateData frame = articlePageData(req, articlePageView(db, ctx, reads, false, reads.visible, {}));
    markArticlePageViewer(frame);
    return renderParted(req, "public/article_detail.html", std::move(frame));
  });
  if (!page) return respondError(req, res, page.error());
  auto marks = articleMarks(db, articleViewer(ctx.viewer(), ""), reads.entry.article.id, reads.visible);
  if (!marks) return respondError(req, res, marks.error());
  writeParted(res, **page, articleViewerValues(viewer, *marks));
}

void serveArticle(http::Request& req, http::Response& res, const RouteContext& ctx, int64_t articleID) {
  Database& db = ctx.db();
  auto found = articlePageReads(db, articleID);
  if (!found) return respondError(req, res, found.error());
  if (!*found) return renderNotFound(req, res);
  const ArticlePageReads& reads = ***found;
  const stores::ArticleRecord& article = reads.entry.article;

  const std::optional<SessionUser>& viewer = ctx.viewer();
  const stores::ArticleStatus status = article.status;
  const bool isAuthor = viewer && viewer->ID == article.userID;
  const bool preview = status != stores::ArticleStatus::Published;
  if (preview && !(isAuthor || (viewer && viewer->isAdmin()))) return renderNotFound(req, res);
  if (status == stores::ArticleStatus::Offline || status == stores::ArticleStatus::Deleted) {
    return renderNotFound(req, res);
  }

  const GuestVoteKey guest = guestVoteKey(req);
  if (guest.fresh) res.setCookie(voteAnonCookie(guest.key));
  const std::string& guestKey = guest.key;
  // The shown count is the stored one: views are written about once a second (article_views.h).
  // structure-allow(method-test): the route serves HEAD as GET, and a HEAD shows no page to count as a view
  if (!preview && req.method == "GET" && !isAuthor) {
    countArticleViewWhenServed(res, *db.kept(), articleID, viewer ? std::optional(viewer->ID) : std::nullopt,
                               clientKey(req), guest);
  }
  if (sharesMemberArticlePage(viewer, reads, preview)) return serveMemberArticlePage(req, res, ctx, reads);
  // A member's page of their own shows what their rank or authorship grants (a preview, held comments).
  if (Status confirmed = ctx.confirmAccess(); !confirmed) return respondError(req, res, confirmed.error());

  auto comments = articleCommentsFor(db, reads, viewer ? viewer->ID : int64_t{0});
  if (!comments) return respondError(req, res, comments.error());
  auto marks = articleMarks(db, articleViewer(viewer, guestKey), articleID, *comments);
  if (!marks) return respondError(req, res, marks.error());
  renderHTML(req, res, "public/article_detail.html",
             articlePageData(req, articlePageView(db, ctx, reads, preview, *comments, *marks)));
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
