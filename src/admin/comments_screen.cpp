/*
 * Serves the moderation screens for item comments and article comments with one set of functions,
 * steered by a constant CommentBoard for each kind. The two list handlers pass their board's list
 * description and a few extra template fields to renderModerationList. The two action handlers go
 * through actOnCommentBoard, which chooses between bulk deletion and a change of one comment's
 * status. Failed database calls are answered by respondError, while refused input and success lead
 * back to the board's screen. An action-log record is written only once the change has been made,
 * just before the success reply.
 */
#include <ctime>
#include <optional>

#include "admin/admin_reply.h"
#include "admin/moderation_common.h"
#include "admin/moderation_screens.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/posted_ids.h"
#include "db/convert.h"
#include "db/transaction.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"
#include "stores/comments/comment_moderation.h"
#include "stores/votes/vote_rows.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// One kind of comment as its moderation screen handles it: the list, the comments and their
// votes, whether its rows carry a spam flag, and the names of its action-log records.
struct CommentBoard {
  // Its screen name is also used outside the list: it builds ListPath and goes with the replies to
  // the board's actions.
  ModerationList list;
  stores::CommentTarget target;
  // Has to name the same kind of comment as target. Deletion uses one comment id with both, so a
  // mismatched pair would remove the votes of another kind's comment that happens to share the
  // number.
  stores::VoteTarget votes;
  bool spamFlag;
  std::string_view logPrefix;  // "<prefix>.moderate", "<prefix>.bulk_delete"
  std::string_view logModule;
};

// The fields the list's template reads of an item comment.
Value itemCommentShown(const stores::CommentForModeration& c) {
  return Map{{"id", c.id},
             {"item_id", c.on},
             {"user_id", c.userID},
             {"content", c.content},
             {"status", c.status},
             {"is_spam_flag", int64_t{c.spamFlag ? 1 : 0}},
             {"created_at", c.createdAt},
             {"item_title", c.title},
             {"author_name", c.authorName}};
}

// The same of an article comment.
Value articleCommentShown(const stores::CommentForModeration& c) {
  // There is no is_spam_flag key here, and the item keys become article_id and article_title. Both
  // kinds are drawn by the same template, which gets ForArticles to tell them apart.
  return Map{
      {"id", c.id},         {"article_id", c.on},        {"user_id", c.userID},      {"content", c.content},
      {"status", c.status}, {"created_at", c.createdAt}, {"article_title", c.title}, {"author_name", c.authorName}};
}

const CommentBoard kItemComments{
    .list =
        {
            .active = "comments",
            .screen = "comments",
            .read = moderationReader(stores::listItemCommentsForModeration, itemCommentShown),
            .missingKey = "handlers.admin_more.missing_comments_table",
            .titleKey = "handlers.admin_more.comments_title",
            .templateName = "admin/comments.html",
        },
    .target = stores::CommentTarget::Item,
    .votes = stores::VoteTarget::ItemComment,
    .spamFlag = true,
    .logPrefix = "comment",
    .logModule = "comments",
};

const CommentBoard kArticleComments{
    .list =
        {
            .active = "article_comments",
            .screen = "article-comments",
            .read = moderationReader(stores::listArticleCommentsForModeration, articleCommentShown),
            .missingKey = "handlers.admin_more.missing_comments_table",
            .titleKey = "handlers.admin_articles.comments_title",
            .templateName = "admin/comments.html",
        },
    .target = stores::CommentTarget::Article,
    .votes = stores::VoteTarget::ArticleComment,
    .spamFlag = false,
    .logPrefix = "article_comment",
    .logModule = "article_comments",
};

std::string logAction(const CommentBoard& board, std::string_view verb) {
  return std::string(board.logPrefix) + "." + std::string(verb);
}

// Sets the status (and the spam flag where the comments have one); approving is status 1,
// holding 2, hiding 3.
void moderate(const http::Request& req, http::Response& res, const MemberContext& ctx, const CommentBoard& board) {
  Database& db = ctx.db();
  const std::string_view screen = board.list.screen;
  const int64_t id = formInteger(req, "id");
  if (id <= 0) return moderationReply(req, res, 400, moreText("bad_id"), screen);
  // Out-of-range values are pulled to the nearest bound instead of being refused, so the store
  // sees a status from 1 to 3 and a spam value of 0 or 1. A posted status of 7, for example, is
  // stored as 3.
  const int64_t status = clampInt(formInteger(req, "status"), 1, 3);
  const int64_t spam = clampInt(formInteger(req, "spam"), 0, 1);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  auto changed = stores::moderateComment(db, board.target, id, status, spam, now);
  if (!changed) return respondError(req, res, changed.error());
  // No changed row has two possible causes: the id does not exist, or the update found nothing to
  // alter. The existence lookup is handed on so that the reply can tell them apart, and nothing is
  // logged in either case.
  if (*changed == 0) {
    return replyNothingChanged(req, res, stores::commentExists(db, board.target, id), "comment_missing", screen);
  }
  // The spam value is logged only where the board has the flag, giving "comment_id=12 status=2
  // spam=0" for an item comment and "comment_id=12 status=2" for an article comment.
  const std::string content =
      board.spamFlag ? strf("comment_id=%lld status=%lld spam=%lld", static_cast<long long>(id),
                            static_cast<long long>(status), static_cast<long long>(spam))
                     : strf("comment_id=%lld status=%lld", static_cast<long long>(id), static_cast<long long>(status));
  writeAdminLog(ctx, req, logAction(board, "moderate"), board.logModule, content);
  moderationReply(req, res, 200, moreText("saved"), screen);
}

// Deletes one comment with its votes, all or nothing; the number of comments deleted (0 when
// none has the id).
Result<int64_t> deleteCommentCascade(Database& db, const CommentBoard& board, int64_t commentID) {
  if (commentID <= 0) return 0;
  int64_t deleted = 0;
  Status done = withTransaction(db, [&](Transaction& run) -> Status {
    // An error returned from either step fails the whole transaction, so votes already removed
    // come back when the comment itself cannot be deleted.
    if (Status votes = stores::deleteAllVotesOn(run, board.votes, commentID); !votes) return votes;
    auto r = stores::deleteComment(run, board.target, commentID);
    if (!r) return std::unexpected(r.error());
    deleted = *r;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return deleted;
}

// Deletes each posted comment in a transaction of its own, so one failure is logged and skipped
// while the deletions before and after it stand. For three ids of which one fails and two are
// deleted, the record says "deleted=2 attempt=3" and the reply is still 200.
void bulkDelete(const http::Request& req, http::Response& res, const MemberContext& ctx, const CommentBoard& board) {
  const std::string_view screen = board.list.screen;
  const std::vector<int64_t> ids = postedIDs(req.form().all("ids"), kBulkActionMaxIDs).ids;
  if (ids.empty()) return moderationReply(req, res, 400, moreText("need_comment_ids"), screen);
  int64_t deleted = 0;
  std::size_t failed = 0;
  std::optional<Error> firstError;
  for (int64_t id : ids) {
    auto done = deleteCommentCascade(ctx.db(), board, id);
    if (!done) {
      logf("[admin %s bulk_delete] id=%lld err=%s", std::string(board.logPrefix).c_str(), static_cast<long long>(id),
           done.error().message.c_str());
      // The post-increment makes the test true for the first failure only, so a later error does
      // not replace the one kept for the reply.
      if (failed++ == 0) firstError = done.error();
      continue;
    }
    deleted += *done;
  }
  // The id list is not empty at this point, so equal counts mean at least one failure and
  // firstError holds a value.
  if (failed == ids.size()) return respondError(req, res, *firstError);
  if (deleted == 0 && failed == 0) return moderationReply(req, res, 400, moreText("comments_missing"), screen);
  writeAdminLog(ctx, req, logAction(board, "bulk_delete"), board.logModule,
                strf("deleted=%lld attempt=%zu", static_cast<long long>(deleted), ids.size()));
  moderationReply(req, res, 200, Tn("handlers.admin_more.deleted_comments", deleted), screen);
}

// The board's own fields beside its list: the policy tip, the list's path, and whether it holds
// article comments (which carry no spam flag).
Map commentBoardData(const CommentBoard& board, std::string_view tipKey) {
  // ForArticles is derived from the spam flag, so that flag also decides which kind of comment the
  // template shows. A further board without spam flags would be taken for article comments.
  return Map{{"PolicyTip", T(tipKey)},
             {"ListPath", "/admin/" + std::string(board.list.screen)},
             {"ForArticles", !board.spamFlag}};
}

void actOnCommentBoard(const http::Request& req, http::Response& res, const MemberContext& ctx,
                       const CommentBoard& board) {
  // Only the exact word, after trimming, selects bulk deletion. A missing or different action
  // falls through to moderate, which then insists on a positive id.
  if (utf8::trimmedCopy(req.form().get("action")) == "bulk_delete") return bulkDelete(req, res, ctx, board);
  moderate(req, res, ctx, board);
}

}  // namespace

void adminComments(http::Request& req, http::Response& res, const MemberContext& ctx) {
  renderModerationList(req, res, ctx.db(), kItemComments.list,
                       commentBoardData(kItemComments, "handlers.admin_more.policy_tip"));
}

void adminCommentActions(http::Request& req, http::Response& res, const MemberContext& ctx) {
  actOnCommentBoard(req, res, ctx, kItemComments);
}

void adminArticleComments(http::Request& req, http::Response& res, const MemberContext& ctx) {
  renderModerationList(req, res, ctx.db(), kArticleComments.list,
                       commentBoardData(kArticleComments, "handlers.admin_articles.comments_tip"));
}

void adminArticleCommentActions(http::Request& req, http::Response& res, const MemberContext& ctx) {
  actOnCommentBoard(req, res, ctx, kArticleComments);
}

}  // namespace vt::admin
