#include <ctime>
#include <unordered_set>

#include "admin/moderation_common.h"
#include "admin/moderation_screens.h"
#include "db/convert.h"
#include "db/transaction.h"
#include "core/i18n/translate.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"
#include "services/comments/comment_votes.h"

namespace vt {

namespace {

// One kind of comment as its moderation screen handles it: the list, the comment table, whether
// its rows carry a spam flag, its votes, and the names of its action-log records.
struct CommentBoard {
  ModerationList list;
  std::string_view table;
  bool spamFlag;
  Status (*deleteVotes)(SqlRunner& db, int64_t commentID);
  std::string_view logPrefix;  // "<prefix>.moderate", "<prefix>.bulk_delete"
  std::string_view logModule;
};

const CommentBoard kItemComments{
    .list =
        {
            .active = "comments",
            .screen = "comments",
            .alias = "c",
            .table = "vt_item_comments c",
            .joins = "LEFT JOIN vt_items i ON i.id = c.item_id LEFT JOIN vt_users u ON u.id = c.user_id",
            .columns = "c.id, c.item_id, c.user_id, c.content, c.status, c.is_spam_flag, c.created_at, "
                       "COALESCE(i.title, '') AS item_title, COALESCE(u.username, '') AS author_name",
            .missingKey = "handlers.admin_more.missing_comments_table",
            .titleKey = "handlers.admin_more.comments_title",
            .templateName = "admin/comments.html",
        },
    .table = "vt_item_comments",
    .spamFlag = true,
    .deleteVotes = DeleteItemCommentVotes,
    .logPrefix = "comment",
    .logModule = "comments",
};

const CommentBoard kArticleComments{
    .list =
        {
            .active = "article_comments",
            .screen = "article-comments",
            .alias = "c",
            .table = "vt_article_comments c",
            .joins = "LEFT JOIN vt_articles a ON a.id = c.article_id LEFT JOIN vt_users u ON u.id = c.user_id",
            .columns = "c.id, c.article_id, c.user_id, c.content, c.status, c.created_at, "
                       "COALESCE(a.title, '') AS article_title, COALESCE(u.username, '') AS author_name",
            .missingKey = "handlers.admin_more.missing_comments_table",
            .titleKey = "handlers.admin_articles.comments_title",
            .templateName = "admin/comments.html",
        },
    .table = "vt_article_comments",
    .spamFlag = false,
    .deleteVotes = DeleteArticleCommentVotes,
    .logPrefix = "article_comment",
    .logModule = "article_comments",
};

std::string logAction(const CommentBoard& board, std::string_view verb) {
  return std::string(board.logPrefix) + "." + std::string(verb);
}

// Sets the status (and the spam flag where the comments have one); approving is status 1,
// holding 2, hiding 3.
void moderate(http::Response& res, const http::Request& req, const SessionUser& admin, Database& db,
              const CommentBoard& board) {
  const std::string_view screen = board.list.screen;
  const int64_t id = formInteger(req, "id");
  if (id <= 0) return moderationReply(res, req, 400, moreText("bad_id"), screen);
  const int64_t status = clampInt(formInteger(req, "status"), 1, 3);
  const int64_t spam = clampInt(formInteger(req, "spam"), 0, 1);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const std::string table(board.table);
  auto changed = board.spamFlag
                     ? db.UpdatePrepared("UPDATE " + table +
                                             " SET status = ?, is_spam_flag = ?, updated_at = ? "
                                             "WHERE id = ? AND (status <> ? OR is_spam_flag <> ?)",
                                         {status, spam, now, id, status, spam})
                     : db.UpdatePrepared("UPDATE " + table + " SET status = ?, updated_at = ? WHERE id = ? AND status <> ?",
                                         {status, now, id, status});
  if (!changed) return moderationReply(res, req, 500, changed.error().message, screen);
  if (*changed == 0) return replyNothingChanged(res, req, db, table, id, "comment_missing", screen);
  const std::string content =
      board.spamFlag ? strf("comment_id=%lld status=%lld spam=%lld", static_cast<long long>(id),
                            static_cast<long long>(status), static_cast<long long>(spam))
                     : strf("comment_id=%lld status=%lld", static_cast<long long>(id), static_cast<long long>(status));
  writeAdminLog(&db, admin.ID, logAction(board, "moderate"), board.logModule, content, &req);
  moderationReply(res, req, 200, moreText("saved"), screen);
}

// Deletes one comment with its votes, all or nothing; the number of comments deleted (0 when
// none has the id).
Result<int64_t> deleteCommentCascade(Database& db, const CommentBoard& board, int64_t commentID) {
  if (commentID <= 0) return 0;
  int64_t deleted = 0;
  Status done = withTransaction(db, [&](Transaction& run) -> Status {
    if (Status votes = board.deleteVotes(run, commentID); !votes) return votes;
    auto r = run.DeletePrepared("DELETE FROM " + std::string(board.table) + " WHERE id = ?", {commentID});
    if (!r) return std::unexpected(r.error());
    deleted = *r;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return deleted;
}

void bulkDelete(http::Response& res, const http::Request& req, const SessionUser& admin, Database& db,
                const CommentBoard& board) {
  const std::string_view screen = board.list.screen;
  const std::vector<int64_t> ids = bulkCommentIDs(req.form().all("ids"));
  if (ids.empty()) return moderationReply(res, req, 400, moreText("need_comment_ids"), screen);
  int64_t deleted = 0;
  std::size_t failed = 0;
  std::string firstError;
  for (int64_t id : ids) {
    auto done = deleteCommentCascade(db, board, id);
    if (!done) {
      logf("[admin %s bulk_delete] id=%lld err=%s", std::string(board.logPrefix).c_str(), static_cast<long long>(id),
           done.error().message.c_str());
      if (failed++ == 0) firstError = done.error().message;
      continue;
    }
    deleted += *done;
  }
  if (failed == ids.size()) return moderationReply(res, req, 500, firstError, screen);
  if (deleted == 0 && failed == 0) return moderationReply(res, req, 400, moreText("comments_missing"), screen);
  writeAdminLog(&db, admin.ID, logAction(board, "bulk_delete"), board.logModule,
                strf("deleted=%lld attempt=%zu", static_cast<long long>(deleted), ids.size()), &req);
  moderationReply(res, req, 200, Tf("handlers.admin_more.deleted_comments", deleted), screen);
}

void serveCommentBoard(http::Response& res, const http::Request& req, const SessionUser& admin,
                       const CommentBoard& board, std::string_view tipKey) {
  auto db = GetDB();
  if (!db) return res.error(500, moreText("db_unavailable"));
  if (req.method != "POST") {
    return renderModerationList(res, req, *db, board.list,
                                {{"PolicyTip", T(tipKey)},
                                 {"ListPath", "/admin/" + std::string(board.list.screen)},
                                 {"ForArticles", !board.spamFlag}});
  }
  if (utf8::trimmedCopy(req.form().get("action")) == "bulk_delete") return bulkDelete(res, req, admin, *db, board);
  moderate(res, req, admin, *db, board);
}

}  // namespace

std::vector<int64_t> bulkCommentIDs(const std::vector<std::string>& values) {
  std::vector<int64_t> ids;
  std::unordered_set<int64_t> seen;
  for (const std::string& value : values) {
    if (ids.size() >= kBulkDeleteMaxIDs) break;
    const int64_t id = parseInt64Clamped(utf8::trimSpace(value));
    if (id > 0 && seen.insert(id).second) ids.push_back(id);
  }
  return ids;
}

void adminComments(http::Response& res, const http::Request& req, const SessionUser& admin) {
  serveCommentBoard(res, req, admin, kItemComments, "handlers.admin_more.policy_tip");
}

void adminArticleComments(http::Response& res, const http::Request& req, const SessionUser& admin) {
  serveCommentBoard(res, req, admin, kArticleComments, "handlers.admin_articles.comments_tip");
}

}  // namespace vt
