#include "articles/article_interactions.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <vector>

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/convert.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/item_files/row_field.h"
#include "services/records/article_records.h"
#include "stores/articles/article_reads.h"
#include "stores/comments/comment_lists.h"

namespace vt::articles {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// The comments among `ids` on which the viewer holds a vote of `kind`; one statement for all.
Result<std::set<int64_t>> votedComments(SqlRunner& db, VoteKind kind, const Voter& viewer,
                                        const std::vector<int64_t>& ids) {
  auto voted = stores::votedTargets(db, VoteTarget::ArticleComment, kind, viewer.key(), ids);
  if (!voted) return std::unexpected(voted.error());
  return std::set<int64_t>(voted->begin(), voted->end());
}

}  // namespace

bool requirePublishedArticleJSON(const http::Request& req, http::Response& res, SqlRunner& db, int64_t articleID) {
  auto status = stores::readArticleStatus(db, articleID);
  if (!status) {
    respondError(req, res, status.error());
    return false;
  }
  if (*status != stores::ArticleStatus::Published) {
    jsonMsg(res, 404, false, T("article_not_found"));
    return false;
  }
  return true;
}

Voter articleViewer(const std::optional<SessionUser>& viewer, std::string_view guestKey) {
  if (viewer) return {viewer->ID, ""};
  return {0, std::string(guestKey)};
}

Result<List> articleLoadVisibleComments(SqlRunner& db, int64_t articleID, const Voter& viewer) {
  auto comments = stores::listArticlePageComments(db, articleID, viewer.guest() ? int64_t{0} : viewer.userID,
                                                  kArticlePageCommentLimit);
  if (!comments) return std::unexpected(comments.error());
  std::vector<int64_t> ids;
  for (const stores::ArticleCommentEntry& c : *comments) ids.push_back(c.id);
  auto liked = votedComments(db, VoteKind::Like, viewer, ids);
  if (!liked) return std::unexpected(liked.error());
  auto disliked = votedComments(db, VoteKind::Dislike, viewer, ids);
  if (!disliked) return std::unexpected(disliked.error());
  List out;
  for (const stores::ArticleCommentEntry& c : *comments) {
    out.push_back(Map{{"ID", c.id},
                      {"Content", c.content},
                      {"Created", c.createdAt},
                      {"Username", c.username},
                      {"LikeCount", c.likeCount},
                      {"DislikeCount", c.dislikeCount},
                      {"BehaviorDisplay", std::max<int64_t>(0, c.behaviorScore)},
                      {"CommentLiked", liked->contains(c.id)},
                      {"CommentDisliked", disliked->contains(c.id)},
                      {"Pending", c.status == stores::CommentStatus::Pending}});
  }
  return out;
}

}  // namespace vt::articles
