#include "usercenter/user_comments.h"

#include "core/chrome/json_fields.h"
#include "db/convert.h"
#include "db/database.h"
#include "db/db_errors.h"
#include "core/i18n/translate.h"
#include "core/view/list_pager.h"
#include "core/web/json_reply.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/comments/comment_votes.h"
#include "services/item_files/row_field.h"
#include "usercenter/user_pages.h"

namespace vt {

namespace {

constexpr std::string_view kPath = "/user/comments";
constexpr size_t kDeleteBodyMaxBytes = 4096;
constexpr int kPreviewRunes = 160;

Map commentRow(const Row& row) {
  const std::string content(utf8::trimmedCopy(toString(rowField(row, "content"))));
  return Map{
      {"id", toInt64(rowField(row, "id"))},
      {"content", content},
      {"content_prev", utf8::truncateRunesIntro(content, kPreviewRunes)},
      {"c_status", toInt64(rowField(row, "c_status"))},
      {"created_at", toInt64(rowField(row, "created_at"))},
      {"created_human", utf8::trimmedCopy(toString(rowField(row, "created_human")))},
      {"item_id", toInt64(rowField(row, "item_id"))},
      {"item_title", utf8::trimmedCopy(toString(rowField(row, "item_title")))},
      {"item_status", toInt64(rowField(row, "item_status"))},
  };
}

List loadRows(SqlRunner& db, int64_t userID, int64_t page) {
  auto rows = db.GetAllPrepared(
      "SELECT c.id, c.content, c.status AS c_status, c.created_at, "
      "DATE_FORMAT(FROM_UNIXTIME(c.created_at), '%Y-%m-%d %H:%i') AS created_human, c.item_id, "
      "i.title AS item_title, i.status AS item_status FROM vt_item_comments c "
      "LEFT JOIN vt_items i ON i.id = c.item_id WHERE c.user_id = ? ORDER BY c.created_at DESC LIMIT ? OFFSET ?",
      {userID, kUserCenterPageSize, (page - 1) * kUserCenterPageSize});
  if (!rows) {
    logf("[user comments] %s", rows.error().message.c_str());
    return {};
  }
  List out;
  for (const Row& row : *rows) out.emplace_back(commentRow(row));
  return out;
}

}  // namespace

void HandleUserComments(http::Request& req, http::Response& res) {
  std::optional<SessionUser> user = userOrLoginRedirect(req, res, "/login?redirect=/user/comments");
  if (!user) return;
  if (req.method != "GET") return res.error(405, "method");
  std::shared_ptr<Database> db = GetDB();
  auto list = openUserListPage(req, res, db.get(), "SELECT COUNT(*) AS c FROM vt_item_comments WHERE user_id = ?",
                               {user->ID}, [](int64_t last) { return plainPageURL(kPath, last); });
  if (!list) return;
  const auto [total, page] = *list;
  Map data{
      {"Rows", db && total > 0 ? loadRows(*db, user->ID, page) : List{}},
      {"ActiveNav", "comments"},
      {"PageSize", kUserCenterPageSize},
  };
  putUserCenterPager(data, page, total, userCenterPagination(kPath, {}, page, total, kUserCenterPageSize));
  renderUserCenterPage(res, req, "user/comments.html", "user_menu_my_comments", std::move(data));
}

void HandleAPIUserCommentDelete(http::Request& req, http::Response& res) {
  if (req.method != "POST") return res.error(405, "method");
  std::optional<SessionUser> user = GetSessionUser(req);
  if (!user) return jsonMsg(res, 401, false, T("please_login"));
  if (req.body.size() > kDeleteBodyMaxBytes) return jsonMsg(res, 400, false, T("error_invalid_request"));
  auto body = json_fields::parseObject(req.body);
  int64_t commentID = 0;
  if (!body || !json_fields::readInt(*body, "comment_id", commentID) || commentID <= 0) {
    return jsonMsg(res, 400, false, T("error_invalid_request"));
  }
  std::shared_ptr<Database> db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  auto owned = db->GetRowPrepared("SELECT id FROM vt_item_comments WHERE id = ? AND user_id = ?", {commentID, user->ID});
  if (!owned || !*owned) return jsonMsg(res, 404, false, T("user_comments_not_found"));
  if (auto st = DeleteItemCommentVotes(*db, commentID); !st) {
    logf("[user comment delete child] comment_id=%lld err=%s", static_cast<long long>(commentID),
         st.error().message.c_str());
    return jsonMsg(res, 500, false, T(voteDBFeatureErr(&st.error()) ? "feature_db_missing_hint" : "error_invalid_request"));
  }
  auto deleted = db->DeletePrepared("DELETE FROM vt_item_comments WHERE id = ? AND user_id = ?", {commentID, user->ID});
  if (!deleted) {
    logf("[user comment delete] comment_id=%lld err=%s", static_cast<long long>(commentID),
         deleted.error().message.c_str());
    return jsonMsg(res, 500, false, T("error_invalid_request"));
  }
  if (*deleted == 0) return jsonMsg(res, 404, false, T("user_comments_not_found"));
  jsonPayload(res, true, Map{{"ok", true}});
}

}  // namespace vt
