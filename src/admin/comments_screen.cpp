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

constexpr std::string_view kScreen = "comments";

const ModerationList kCommentList{
    .active = kScreen,
    .alias = "c",
    .table = "vt_item_comments c",
    .joins = "LEFT JOIN vt_items i ON i.id = c.item_id LEFT JOIN vt_users u ON u.id = c.user_id",
    .columns = "c.id, c.item_id, c.user_id, c.content, c.status, c.is_spam_flag, c.created_at, "
               "COALESCE(i.title, '') AS item_title, COALESCE(u.username, '') AS author_name",
    .missingKey = "handlers.admin_more.missing_comments_table",
    .titleKey = "handlers.admin_more.comments_title",
    .templateName = "admin/comments.html",
};

void moderate(http::Response& res, const http::Request& req, const SessionUser& admin, Database& db) {
  const int64_t id = formInteger(req, "id");
  if (id <= 0) return moderationReply(res, req, 400, moreText("bad_id"), kScreen);
  const int64_t status = clampInt(formInteger(req, "status"), 1, 3);
  const int64_t spam = clampInt(formInteger(req, "spam"), 0, 1);
  auto changed = db.UpdatePrepared(
      "UPDATE vt_item_comments SET status = ?, is_spam_flag = ?, updated_at = ? "
      "WHERE id = ? AND (status <> ? OR is_spam_flag <> ?)",
      {status, spam, static_cast<int64_t>(std::time(nullptr)), id, status, spam});
  if (!changed) return moderationReply(res, req, 500, changed.error().message, kScreen);
  if (*changed == 0) return replyNothingChanged(res, req, db, "vt_item_comments", id, "comment_missing", kScreen);
  writeAdminLog(&db, admin.ID, "comment.moderate", "comments",
                strf("comment_id=%lld status=%lld spam=%lld", static_cast<long long>(id),
                     static_cast<long long>(status), static_cast<long long>(spam)),
                &req);
  moderationReply(res, req, 200, moreText("saved"), kScreen);
}

void bulkDelete(http::Response& res, const http::Request& req, const SessionUser& admin, Database& db) {
  const std::vector<int64_t> ids = bulkCommentIDs(req.form().all("ids"));
  if (ids.empty()) return moderationReply(res, req, 400, moreText("need_comment_ids"), kScreen);
  int64_t deleted = 0;
  std::size_t failed = 0;
  std::string firstError;
  for (int64_t id : ids) {
    auto done = adminDeleteCommentCascade(db, id);
    if (!done) {
      logf("[admin comment bulk_delete] id=%lld err=%s", static_cast<long long>(id), done.error().message.c_str());
      if (failed++ == 0) firstError = done.error().message;
      continue;
    }
    deleted += *done;
  }
  if (failed == ids.size()) return moderationReply(res, req, 500, firstError, kScreen);
  if (deleted == 0 && failed == 0) return moderationReply(res, req, 400, moreText("comments_missing"), kScreen);
  writeAdminLog(&db, admin.ID, "comment.bulk_delete", "comments",
                strf("deleted=%lld attempt=%zu", static_cast<long long>(deleted), ids.size()), &req);
  moderationReply(res, req, 200, Tf("handlers.admin_more.deleted_comments", deleted),
                  kScreen);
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

Result<int64_t> adminDeleteCommentCascade(Database& db, int64_t commentID) {
  if (commentID <= 0) return 0;
  int64_t deleted = 0;
  Status done = withTransaction(db, [&](Transaction& run) -> Status {
    if (Status votes = DeleteItemCommentVotes(run, commentID); !votes) return votes;
    auto r = run.DeletePrepared("DELETE FROM vt_item_comments WHERE id = ?", {commentID});
    if (!r) return std::unexpected(r.error());
    deleted = *r;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return deleted;
}

void adminComments(http::Response& res, const http::Request& req, const SessionUser& admin) {
  auto db = GetDB();
  if (!db) return res.error(500, moreText("db_unavailable"));
  if (req.method != "POST") {
    return renderModerationList(res, req, *db, kCommentList, {{"PolicyTip", moreText("policy_tip")}});
  }
  if (utf8::trimmedCopy(req.form().get("action")) == "bulk_delete") return bulkDelete(res, req, admin, *db);
  moderate(res, req, admin, *db);
}

}  // namespace vt
