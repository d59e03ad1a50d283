/*
 * Holds what the article handlers share: the check that an article is published, the identity a
 * viewer votes under, and the comment rows as the page shows them. The check writes the reply
 * itself when it fails, so a caller must return at once on false.
 */
#include "articles/article_interactions.h"

#include <algorithm>
#include <vector>

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "stores/articles/article_reads.h"
#include "stores/comments/comment_lists.h"

namespace vt::articles {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

bool requirePublishedArticleJSON(const http::Request& req, http::Response& res, SqlRunner& db, int64_t articleID) {
  auto status = stores::readArticleStatus(db, articleID);
  if (!status) {
    respondError(req, res, status.error());
    return false;
  }
  // Each status other than Published gets the same reply, which does not tell the member that an
  // unpublished article exists.
  if (*status != stores::ArticleStatus::Published) {
    jsonMsg(res, 404, false, T("article_not_found"));
    return false;
  }
  return true;
}

Voter articleViewer(const std::optional<SessionUser>& viewer, std::string_view guestKey) {
  // A signed-in viewer's guest key is left out, so the two identities do not mix; a guest has user
  // id 0.
  if (viewer) return {viewer->ID, ""};
  return {0, std::string(guestKey)};
}

List articleCommentViews(const std::vector<stores::ArticleCommentEntry>& comments,
                         const std::map<int64_t, stores::VoteFlags>& votes) {
  List out;
  for (const stores::ArticleCommentEntry& c : comments) {
    auto voted = votes.find(c.id);
    // A comment without an entry in votes shows neither flag. A behaviour score below zero is
    // shown as 0: -3 gives 0, 12 stays 12.
    out.push_back(Map{{"ID", c.id},
                      {"Content", c.content},
                      {"Created", c.createdAt},
                      {"Username", c.username},
                      {"LikeCount", c.likeCount},
                      {"DislikeCount", c.dislikeCount},
                      {"BehaviorDisplay", std::max<int64_t>(0, c.behaviorScore)},
                      {"CommentLiked", voted != votes.end() && voted->second.liked},
                      {"CommentDisliked", voted != votes.end() && voted->second.disliked},
                      {"Pending", c.status == stores::CommentStatus::Pending}});
  }
  return out;
}

}  // namespace vt::articles
