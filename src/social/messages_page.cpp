#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/masks/masks.h"
#include "core/session/session_user.h"
#include "core/view/list_pager.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "platform/base/utf8.h"
#include "services/item_files/row_field.h"
#include "social/list_page.h"
#include "social/private_messages.h"
#include "social/social_store.h"
#include "stores/users/user_follows.h"
#include "stores/users/user_reads.h"

namespace vt {

namespace {

constexpr size_t kPreviewRunes = 80;

// The member named by `with`, when that is someone else who exists; null otherwise.
Value composePeer(SqlRunner& db, const http::Request& req, int64_t callerID) {
  const int64_t peerID = parseInt64Clamped(req.query().get("with"));
  if (peerID < 1 || peerID == callerID) return Value();
  auto peer = stores::readUserByID(db, peerID);
  if (!peer || !*peer) return Value();
  return Map{
      {"ID", peerID},
      {"Name", memberDisplayName(Value((*peer)->username), Value((*peer)->nickname))},
      {"NameMasked", MaskLoginDisplay(utf8::trimmedCopy((*peer)->username))},
      {"Following", stores::isFollowing(db, callerID, peerID).value_or(false)},
  };
}

std::string previewOf(std::string_view body) {
  if (utf8::runeCount(body) <= kPreviewRunes) return std::string(body);
  return std::string(utf8::truncateRunes(body, kPreviewRunes)) + "…";
}

Map threadRow(const Row& row, int64_t callerID) {
  const int64_t threadID = toInt64(rowField(row, "id"));
  const int64_t small = toInt64(rowField(row, "user_small"));
  const int64_t large = toInt64(rowField(row, "user_large"));
  return Map{
      {"ThreadID", threadID},
      {"PeerID", small == callerID ? large : small},
      {"PeerName", memberDisplayName(rowField(row, "peer_username"), rowField(row, "peer_nickname"))},
      {"PeerMasked", MaskLoginDisplay(utf8::trimmedCopy(toString(rowField(row, "peer_username"))))},
      {"LastAt", toInt64(rowField(row, "last_message_at"))},
      {"Preview", previewOf(toString(rowField(row, "last_body")))},
      {"Unread", toInt64(rowField(row, "unread"))},
      {"Href", "/user/message/" + std::to_string(threadID)},
  };
}

// One page of the caller's threads with the newest body, the caller's unread count and the
// other member's names, in one query.
Result<std::vector<Row>> threadPage(SqlRunner& db, int64_t callerID, int64_t page) {
  return db.GetAllPrepared(
      "SELECT t.id, t.user_small, t.user_large, t.last_message_at, u.username AS peer_username, "
      "u.nickname AS peer_nickname, "
      "(SELECT m.body FROM vt_user_pm_messages m WHERE m.thread_id = t.id ORDER BY m.id DESC LIMIT 1) AS last_body, "
      "(SELECT COUNT(*) FROM vt_user_pm_messages m WHERE m.thread_id = t.id AND m.sender_id <> ? AND m.id > "
      "COALESCE((SELECT r.last_read_message_id FROM vt_user_pm_reads r WHERE r.thread_id = t.id AND r.user_id = ?), "
      "0)) AS unread "
      "FROM vt_user_pm_threads t "
      "LEFT JOIN vt_users u ON u.id = IF(t.user_small = ?, t.user_large, t.user_small) "
      "WHERE (t.user_small = ? OR t.user_large = ?) "
      "ORDER BY t.last_message_at DESC, t.id DESC LIMIT ? OFFSET ?",
      {callerID, callerID, callerID, callerID, callerID, kUserCenterPageSize, socialListOffset(page)});
}

}  // namespace

void HandleUserMessages(http::Request& req, http::Response& res) {
  auto user = GetSessionUser(req);
  if (!user) return res.redirect(req, "/login?redirect=/user/messages", 302);
  if (req.method != "GET" && req.method != "HEAD") return res.error(405, "method");
  const int64_t userID = user->ID;
  std::optional<Map> data = socialListPage(
      req, res,
      {.path = "/user/messages",
       .countSQL = "SELECT COUNT(*) AS c FROM vt_user_pm_threads t WHERE (t.user_small = ? OR t.user_large = ?)",
       .countArgs = {userID, userID},
       .readPage = [userID](SqlRunner& db, int64_t page) { return threadPage(db, userID, page); },
       .view = [userID](const Row& row) -> Value { return threadRow(row, userID); },
       .tablesMissingKey = "pm_err_tables",
       .logTag = "[user pm list]"});
  if (!data) return;
  std::shared_ptr<Database> db = GetDB();
  data->insert_or_assign("ActiveNav", "messages");
  data->insert_or_assign("UnreadTotal", db ? apiPMUnreadTotal(*db, userID) : 0);
  data->insert_or_assign("ComposePeer", db ? composePeer(*db, req, userID) : Value());
  renderHTML(res, "user/messages.html", baseTemplateData(req, T("user_menu_messages"), "user", std::move(*data)));
}

}  // namespace vt
