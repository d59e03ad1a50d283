#include "core/chrome/json_fields.h"
#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/session/session_user.h"
#include "core/web/json_reply.h"
#include "platform/base/log.h"
#include "services/item_files/row_field.h"
#include "social/private_messages.h"
#include "social/social_store.h"

namespace vt {

namespace {

constexpr size_t kMarkReadBodyMaxBytes = 4096;

int64_t decodeThreadID(std::string_view body) {
  auto obj = json_fields::parseObject(body);
  int64_t threadID = 0;
  if (!obj || !json_fields::readInt(*obj, "thread_id", threadID)) return 0;
  return threadID;
}

}  // namespace

void HandleAPIUserInboxUnread(http::Request& req, http::Response& res, TicketUnreadCounter ticketUnread) {
  if (req.method != "GET" && req.method != "HEAD") return res.error(405, "method");
  auto user = GetSessionUser(req);
  if (!user) return jsonMsg(res, 401, false, T("please_login"));
  std::shared_ptr<Database> db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  auto tickets = ticketUnread(*db, user->ID);
  if (!tickets) {
    logLine("[inbox unread] " + tickets.error().message);
    return jsonMsg(res, 500, false, "db");
  }
  jsonPayload(res, true, Map{{"ticket_unread", *tickets}, {"pm_unread", apiPMUnreadTotal(*db, user->ID)}});
}

void HandleAPIUserPMMarkRead(http::Request& req, http::Response& res) {
  if (req.method != "POST") return res.error(405, "method");
  auto user = GetSessionUser(req);
  if (!user) return jsonMsg(res, 401, false, T("please_login"));
  if (req.body.size() > kMarkReadBodyMaxBytes) return jsonMsg(res, 400, false, T("pm_err_bad_json"));
  const int64_t threadID = decodeThreadID(req.body);
  if (threadID < 1) return jsonMsg(res, 400, false, T("pm_err_thread"));
  std::shared_ptr<Database> db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");

  auto thread = db->GetRowPrepared("SELECT user_small, user_large FROM vt_user_pm_threads WHERE id = ?", {threadID});
  if (!thread) {
    logLine("[pm mark read] " + thread.error().message);
    return jsonMsg(res, 500, false, T("pm_err_save"));
  }
  if (!*thread) return jsonMsg(res, 404, false, T("pm_err_thread"));
  // Another pair's thread answers as a missing one.
  if (toInt64(rowField(**thread, "user_small")) != user->ID && toInt64(rowField(**thread, "user_large")) != user->ID) {
    return jsonMsg(res, 404, false, T("pm_err_thread"));
  }
  auto newest = db->GetOnePrepared("SELECT COALESCE(MAX(id),0) AS m FROM vt_user_pm_messages WHERE thread_id = ?",
                                   {threadID});
  if (!newest) return jsonMsg(res, 500, false, T("pm_err_save"));
  // A mark never moves back, also when two marks of the same thread race.
  auto marked = db->UpdatePrepared(
      "INSERT INTO vt_user_pm_reads (thread_id, user_id, last_read_message_id) VALUES (?,?,?) "
      "ON DUPLICATE KEY UPDATE last_read_message_id = GREATEST(last_read_message_id, VALUES(last_read_message_id))",
      {threadID, user->ID, toInt64(*newest)});
  if (!marked) {
    logLine("[pm mark read] " + marked.error().message);
    return jsonMsg(res, 500, false, T("pm_err_save"));
  }
  jsonPayload(res, true, Map{{"message", T("pm_ok_read")}});
}

}  // namespace vt
