#include <algorithm>
#include <ctime>
#include <expected>

#include "core/chrome/json_fields.h"
#include "db/database.h"
#include "db/transaction.h"
#include "core/i18n/translate.h"
#include "core/web/json_reply.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/markdown/markdown.h"
#include "social/private_messages.h"
#include "social/social_shared.h"
#include "stores/messages/pm_messages.h"
#include "stores/messages/pm_threads.h"
#include "stores/users/user_follows.h"
#include "stores/users/user_reads.h"

namespace vt::social {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr size_t kMessageMaxRunes = 6000;

struct SendRequest {
  int64_t threadID = 0;
  int64_t peerUserID = 0;
  std::string content;
};

// A refused or failed send: the status and the message key of the reply.
struct Refusal {
  int status;
  const char* key;
};

struct Sent {
  int64_t threadID = 0;
  int64_t messageID = 0;
  int64_t remainingToday = 0;
};

using SendResult = std::expected<Sent, Refusal>;

Result<SendRequest> decodeSendRequest(std::string_view body) {
  auto obj = json_fields::parseObject(body);
  if (!obj) return std::unexpected(obj.error());
  SendRequest out;
  if (auto st = json_fields::readInt(*obj, "thread_id", out.threadID); !st) return std::unexpected(st.error());
  if (auto st = json_fields::readInt(*obj, "peer_user_id", out.peerUserID); !st) return std::unexpected(st.error());
  if (auto st = json_fields::readString(*obj, "content", out.content); !st) return std::unexpected(st.error());
  return out;
}

// A failed statement: the message tables are missing, or the save failed.
std::unexpected<Refusal> failed(std::string_view step, const Error& err) {
  if (pmTableMissing(&err)) return std::unexpected(Refusal{503, "pm_err_tables"});
  logLine("[pm] " + std::string(step) + " " + err.message);
  return std::unexpected(Refusal{500, "pm_err_save"});
}

struct ThreadAndPeer {
  int64_t threadID = 0;
  int64_t peerID = 0;
};

std::expected<ThreadAndPeer, Refusal> existingThread(SqlRunner& tx, int64_t threadID, int64_t callerID) {
  auto thread = stores::pmThreadByID(tx, threadID);
  if (!thread) return failed("load thread", thread.error());
  // Another pair's thread answers as a missing one: its id tells an outsider nothing.
  if (!*thread || !(*thread)->hasMember(callerID)) return std::unexpected(Refusal{404, "pm_err_thread"});
  return ThreadAndPeer{threadID, (*thread)->peerOf(callerID)};
}

// The thread of the pair, created when the pair has none.
std::expected<ThreadAndPeer, Refusal> threadWithPeer(SqlRunner& tx, int64_t peerID, int64_t callerID, int64_t now) {
  if (peerID < 1) return std::unexpected(Refusal{400, "pm_err_need_peer_or_thread"});
  if (peerID == callerID) return std::unexpected(Refusal{400, "pm_err_peer_self"});
  auto peer = stores::readUserByID(tx, peerID);
  if (!peer) return failed("load peer", peer.error());
  if (!*peer) return std::unexpected(Refusal{404, "pm_err_peer_missing"});

  const int64_t small = std::min(callerID, peerID);
  const int64_t large = std::max(callerID, peerID);
  auto found = stores::findPMThreadID(tx, small, large);
  if (!found) return failed("select thread", found.error());
  if (*found) return ThreadAndPeer{**found, peerID};
  auto created = stores::insertPMThread(tx, small, large, now);
  if (!created) return failed("create thread", created.error());
  return ThreadAndPeer{*created, peerID};
}

SendResult sendInTransaction(Database& db, const SendRequest& body, const std::string& text, int64_t callerID) {
  auto tx = Transaction::Begin(db);
  if (!tx) return std::unexpected(Refusal{500, "pm_err_save"});
  const std::time_t now = std::time(nullptr);

  auto thread = body.threadID > 0 ? existingThread(**tx, body.threadID, callerID)
                                  : threadWithPeer(**tx, body.peerUserID, callerID, now);
  if (!thread) return std::unexpected(thread.error());

  auto follows = stores::isFollowing(**tx, callerID, thread->peerID);
  if (!follows) return failed("follow chk", follows.error());
  if (!*follows) return std::unexpected(Refusal{403, "pm_err_need_follow"});

  auto peerWrote = stores::countPMMessagesBy(**tx, thread->threadID, thread->peerID);
  if (!peerWrote) return failed("peer count", peerWrote.error());
  auto sentToday = pmSentInDay(**tx, thread->threadID, callerID, now);
  if (!sentToday) return failed("day count", sentToday.error());
  if (*peerWrote == 0 && *sentToday >= kPMDailyLimitUntilReply) {
    return std::unexpected(Refusal{429, "pm_err_daily_limit_until_reply"});
  }

  auto messageID = stores::insertPMMessage(**tx, thread->threadID, callerID, text, static_cast<int64_t>(now));
  if (!messageID) return failed("insert msg", messageID.error());
  // The list orders threads by their newest message: a thread left unmoved is not a sent message.
  if (Status touched = stores::touchPMThread(**tx, thread->threadID, static_cast<int64_t>(now)); !touched) {
    return failed("bump thread", touched.error());
  }
  if (auto committed = (*tx)->Commit(); !committed) return failed("commit", committed.error());
  return Sent{thread->threadID, *messageID, std::max<int64_t>(0, kPMDailyLimitUntilReply - (*sentToday + 1))};
}

}  // namespace

void HandleAPIUserPMSend(http::Request& req, http::Response& res, const MemberContext& ctx) {
  // Only a well-formed request is sent: a body that is not JSON is never taken as the text.
  auto body = decodeSendRequest(req.body);
  if (!body) return jsonMsg(res, 400, false, T("pm_err_bad_json"));
  const std::string_view typed = utf8::trimSpace(body->content);
  if (typed.empty()) return jsonMsg(res, 400, false, T("pm_err_empty"));
  if (utf8::runeCount(typed) > kMessageMaxRunes) return jsonMsg(res, 400, false, T("pm_err_too_long"));
  const std::string text = SanitizePlainText(typed);
  if (text.empty()) return jsonMsg(res, 400, false, T("pm_err_empty"));

  SendResult sent = sendInTransaction(ctx.db(), *body, text, ctx.user().ID);
  if (!sent) return jsonMsg(res, sent.error().status, false, T(sent.error().key));
  jsonPayload(res, true,
              Map{{"message", T("pm_ok_sent")},
                  {"thread_id", sent->threadID},
                  {"message_id", sent->messageID},
                  {"remaining_today", sent->remainingToday}});
}

}  // namespace vt::social
