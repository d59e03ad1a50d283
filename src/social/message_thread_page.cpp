#include <algorithm>
#include <ctime>

#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/masks/masks.h"
#include "core/session/session_user.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/item_files/row_field.h"
#include "social/private_messages.h"
#include "social/social_store.h"
#include "stores/users/user_follows.h"
#include "stores/users/user_reads.h"

namespace vt {

namespace {

struct ThreadMessages {
  List messages;
  bool peerReplied = false;
  std::string tableMissingTip;
};

ThreadMessages readMessages(SqlRunner& db, int64_t threadID, int64_t callerID, int64_t peerID) {
  ThreadMessages out;
  auto rows = db.GetAllPrepared(
      "SELECT id, sender_id, body, created_at FROM vt_user_pm_messages WHERE thread_id = ? ORDER BY id ASC", {threadID});
  if (!rows) {
    if (pmTableMissing(&rows.error())) out.tableMissingTip = T("pm_err_tables");
    return out;
  }
  for (const Row& row : *rows) {
    const int64_t sender = toInt64(rowField(row, "sender_id"));
    const int64_t created = toInt64(rowField(row, "created_at"));
    if (sender == peerID) out.peerReplied = true;
    out.messages.emplace_back(Map{
        {"ID", toInt64(rowField(row, "id"))},
        {"Mine", sender == callerID},
        {"Body", toString(rowField(row, "body"))},
        {"Created", created},
        {"CreatedStr", unixTimeStr(created)},
    });
  }
  return out;
}

}  // namespace

void HandleUserMessageThread(http::Request& req, http::Response& res) {
  auto user = GetSessionUser(req);
  if (!user) {
    std::string_view path = req.path;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return res.redirect(req, "/login?redirect=" + http::queryEscape("/" + std::string(path)), 302);
  }
  if (req.method != "GET" && req.method != "HEAD") return res.error(405, "method");
  const int64_t threadID = parseInt64Clamped(req.pathValue("id"));
  if (threadID < 1) return renderNotFound(res, req);
  std::shared_ptr<Database> db = GetDB();
  if (!db) return res.error(500, "db");

  auto thread = db->GetRowPrepared("SELECT user_small, user_large, last_message_at FROM vt_user_pm_threads WHERE id = ?",
                                   {threadID});
  if (!thread) {
    if (pmTableMissing(&thread.error())) return res.error(503, "pm tables missing");
    logLine("[pm] load thread " + thread.error().message);
    return res.error(500, "db");
  }
  if (!*thread) return renderNotFound(res, req);
  const int64_t small = toInt64(rowField(**thread, "user_small"));
  const int64_t large = toInt64(rowField(**thread, "user_large"));
  // Only the two members read a thread; to anyone else it does not exist.
  if (user->ID != small && user->ID != large) return renderNotFound(res, req);
  const int64_t peerID = user->ID == small ? large : small;

  std::string peerUsername, peerName;
  if (auto peer = stores::readUserByID(*db, peerID); peer && *peer) {
    peerUsername = utf8::trimmedCopy((*peer)->username);
    peerName = memberDisplayName(Value((*peer)->username), Value((*peer)->nickname));
  }
  const bool following = stores::isFollowing(*db, user->ID, peerID).value_or(false);
  ThreadMessages history = readMessages(*db, threadID, user->ID, peerID);
  const int64_t sentToday = pmSentInDay(*db, threadID, user->ID, std::time(nullptr)).value_or(0);

  Map data{
      {"ActiveNav", "messages"},
      {"ThreadID", threadID},
      {"PeerID", peerID},
      {"PeerName", peerName},
      {"PeerMasked", MaskLoginDisplay(peerUsername)},
      {"Messages", std::move(history.messages)},
      {"FollowingPeer", following},
      {"PeerReplied", history.peerReplied},
      {"SentTodayCount", sentToday},
      {"RemainingToday", std::max<int64_t>(0, kPMDailyLimitUntilReply - sentToday)},
      {"TableMissingTip", history.tableMissingTip},
      {"BackToListURL", "/user/messages"},
      {"ShowSendComposer", following},
  };
  renderHTML(res, "user/message_thread.html",
             baseTemplateData(req, peerName + " · " + T("user_pm_peer_suffix"), "user", std::move(data)));
}

}  // namespace vt
