#include <algorithm>
#include <ctime>

#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/masks/masks.h"
#include "core/session/request_context.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "social/private_messages.h"
#include "social/social_shared.h"
#include "stores/messages/pm_messages.h"
#include "stores/messages/pm_threads.h"
#include "stores/users/user_follows.h"
#include "stores/users/user_reads.h"

namespace vt::social {

namespace {

struct ThreadMessages {
  List messages;
  bool peerReplied = false;
  std::string tableMissingTip;
};

// The thread's messages; without the message table, none and the tip.
Result<ThreadMessages> readMessages(SqlRunner& db, int64_t threadID, int64_t callerID, int64_t peerID) {
  ThreadMessages out;
  auto messages = stores::listPMMessages(db, threadID);
  if (!messages) {
    if (!pmTableMissing(&messages.error())) return std::unexpected(messages.error());
    out.tableMissingTip = T("pm_err_tables");
    return out;
  }
  for (const stores::PMMessage& message : *messages) {
    if (message.senderID == peerID) out.peerReplied = true;
    out.messages.emplace_back(Map{
        {"ID", message.id},
        {"Mine", message.senderID == callerID},
        {"Body", message.body},
        {"Created", message.createdAt},
        {"CreatedStr", unixTimeStr(message.createdAt)},
    });
  }
  return out;
}

// What the page shows besides the messages.
struct ThreadSide {
  std::string peerUsername, peerName;
  bool following = false;
  int64_t sentToday = 0;
};

Result<ThreadSide> readThreadSide(SqlRunner& db, int64_t threadID, int64_t callerID, int64_t peerID) {
  ThreadSide out;
  auto peer = stores::readUserByID(db, peerID);
  if (!peer) return std::unexpected(peer.error());
  if (*peer) {
    out.peerUsername = utf8::trimmedCopy((*peer)->username);
    out.peerName = memberDisplayName(Value((*peer)->username), Value((*peer)->nickname));
  }
  auto following = stores::isFollowing(db, callerID, peerID);
  if (!following) return std::unexpected(following.error());
  out.following = *following;
  auto sent = pmSentInDay(db, threadID, callerID, std::time(nullptr));
  // Without the message table nothing was sent; the messages' tip says why.
  if (!sent && !pmTableMissing(&sent.error())) return std::unexpected(sent.error());
  out.sentToday = sent.value_or(0);
  return out;
}

}  // namespace

void HandleUserMessageThread(http::Request& req, http::Response& res) {
  const RequestContext* ctx = requireRequestContext(req, res);
  if (!ctx) return;
  const std::optional<SessionUser>& user = ctx->user();
  if (!user) {
    std::string_view path = req.path;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return res.redirect(req, "/login?redirect=" + http::queryEscape("/" + std::string(path)), 302);
  }
  if (req.method != "GET" && req.method != "HEAD") return res.error(405, "method");
  const int64_t threadID = parseInt64Clamped(req.pathValue("id"));
  if (threadID < 1) return renderNotFound(res, req);
  const std::shared_ptr<Database>& db = ctx->db();
  if (!db) return res.error(500, "db");

  auto readFailed = [&](const Error& err) { respondError(req, res, err); };
  auto thread = stores::pmThreadByID(*db, threadID);
  if (!thread) {
    if (pmTableMissing(&thread.error())) return res.error(503, "pm tables missing");
    return readFailed(thread.error());
  }
  // Only the two members read a thread; to anyone else it does not exist.
  if (!*thread || !(*thread)->hasMember(user->ID)) return renderNotFound(res, req);
  const int64_t peerID = (*thread)->peerOf(user->ID);

  auto side = readThreadSide(*db, threadID, user->ID, peerID);
  if (!side) return readFailed(side.error());
  auto history = readMessages(*db, threadID, user->ID, peerID);
  if (!history) return readFailed(history.error());
  const std::string& peerName = side->peerName;
  const int64_t sentToday = side->sentToday;
  Map data{
      {"ActiveNav", "messages"},
      {"ThreadID", threadID},
      {"PeerID", peerID},
      {"PeerName", peerName},
      {"PeerMasked", MaskLoginDisplay(side->peerUsername)},
      {"Messages", std::move(history->messages)},
      {"FollowingPeer", side->following},
      {"PeerReplied", history->peerReplied},
      {"SentTodayCount", sentToday},
      {"RemainingToday", std::max<int64_t>(0, kPMDailyLimitUntilReply - sentToday)},
      {"TableMissingTip", history->tableMissingTip},
      {"BackToListURL", "/user/messages"},
      {"ShowSendComposer", side->following},
  };
  renderHTML(res, "user/message_thread.html",
             baseTemplateData(req, peerName + " · " + T("user_pm_peer_suffix"), "user", std::move(data)));
}

}  // namespace vt::social
