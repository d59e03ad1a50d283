#include <algorithm>
#include <ctime>
#include <expected>
#include <optional>

#include "core/chrome/json_fields.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/database.h"
#include "db/transaction.h"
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

struct Sent {
  int64_t threadID = 0;
  int64_t messageID = 0;
  int64_t remainingToday = 0;
};

using SendResult = Result<Sent>;

Result<SendRequest> decodeSendRequest(std::string_view body) {
  auto obj = json_fields::parseObject(body);
  if (!obj) return std::unexpected(obj.error());
  SendRequest out;
  if (auto st = json_fields::readInt(*obj, "thread_id", out.threadID); !st) return std::unexpected(st.error());
  if (auto st = json_fields::readInt(*obj, "peer_user_id", out.peerUserID); !st) return std::unexpected(st.error());
  if (auto st = json_fields::readString(*obj, "content", out.content); !st) return std::unexpected(st.error());
  return out;
}

// A failed statement: the message tables are missing (the feature's tip), or the save failed.
Error failed(std::string_view step, const Error& err) {
  Error stepped = err.within("[pm] " + std::string(step), " ");
  return isTableMissing(err) ? stepped.shownAs(ErrorKind::Unavailable, "pm_err_tables") : stepped;
}

// A send's failure as its reply: the mapper's, except a missing peer or thread, which names what
// is missing where the mapper would say only "not found".
void answerSendFailure(const http::Request& req, http::Response& res, const Error& err) {
  if (err.kind == ErrorKind::NotFound) return jsonMsg(res, 404, false, T(err.message));
  respondError(req, res, err);
}

struct ThreadAndPeer {
  int64_t threadID = 0;
  int64_t peerID = 0;
};

// One send, run in one transaction (again after a lost lock conflict). Its first statement
// locks the pair's thread row, creating the thread for a first message, so the sends of one pair
// run one after the other: the second of two first messages finds the thread the first one
// made, and the limit below counts what the sends before it stored. Nothing is read before the
// lock: the transaction's reads see the state as of its first read.
class PMSend {
 public:
  PMSend(const SendRequest& body, const std::string& text, int64_t callerID)
      : body_(body), text_(text), callerID_(callerID) {}

  SendResult run(Database& db) {
    Status done = withTransaction(db, [&](Transaction& tx) { return attempt(tx); });
    if (done) return sent_;
    if (refusal_) return std::unexpected(*refusal_);
    return std::unexpected(failed(step_, done.error()));
  }

 private:
  Status refuse(ErrorKind kind, const char* key) {
    refusal_ = Error{key, kind};
    return failConflict(key);  // rolls the attempt back
  }

  Status attempt(Transaction& tx) {
    refusal_.reset();
    step_ = "begin";
    const std::time_t now = std::time(nullptr);
    ThreadAndPeer thread;
    if (Status st = body_.threadID > 0 ? lockedThread(tx, thread) : lockedPairThread(tx, now, thread); !st) return st;

    step_ = "follow chk";
    auto follows = stores::isFollowing(tx, callerID_, thread.peerID);
    if (!follows) return std::unexpected(follows.error());
    if (!*follows) return refuse(ErrorKind::Forbidden, "pm_err_need_follow");

    step_ = "peer count";
    auto peerWrote = stores::countPMMessagesBy(tx, thread.threadID, thread.peerID);
    if (!peerWrote) return std::unexpected(peerWrote.error());
    step_ = "day count";
    auto sentToday = pmSentInDay(tx, thread.threadID, callerID_, now);
    if (!sentToday) return std::unexpected(sentToday.error());
    if (*peerWrote == 0 && *sentToday >= kPMDailyLimitUntilReply) {
      return refuse(ErrorKind::TooMany, "pm_err_daily_limit_until_reply");
    }

    step_ = "insert msg";
    auto messageID = stores::insertPMMessage(tx, thread.threadID, callerID_, text_, static_cast<int64_t>(now));
    if (!messageID) return std::unexpected(messageID.error());
    // The list orders threads by their newest message: a thread left unmoved is not a sent message.
    step_ = "bump thread";
    if (Status touched = stores::touchPMThread(tx, thread.threadID, static_cast<int64_t>(now)); !touched) {
      return touched;
    }
    step_ = "commit";
    sent_ = Sent{thread.threadID, *messageID, std::max<int64_t>(0, kPMDailyLimitUntilReply - (*sentToday + 1))};
    return {};
  }

  Status lockedThread(Transaction& tx, ThreadAndPeer& out) {
    step_ = "load thread";
    auto thread = stores::lockPMThreadByID(tx, body_.threadID);
    if (!thread) return std::unexpected(thread.error());
    // Another pair's thread answers as a missing one: its id tells an outsider nothing.
    if (!*thread || !(*thread)->hasMember(callerID_)) return refuse(ErrorKind::NotFound, "pm_err_thread");
    out = {body_.threadID, (*thread)->peerOf(callerID_)};
    return {};
  }

  // The pair's thread, created for a first message; a peer that does not exist rolls it back.
  Status lockedPairThread(Transaction& tx, std::time_t now, ThreadAndPeer& out) {
    const int64_t peerID = body_.peerUserID;
    if (peerID < 1) return refuse(ErrorKind::InvalidInput, "pm_err_need_peer_or_thread");
    if (peerID == callerID_) return refuse(ErrorKind::InvalidInput, "pm_err_peer_self");
    step_ = "create thread";
    auto threadID =
        stores::openPMThread(tx, std::min(callerID_, peerID), std::max(callerID_, peerID), static_cast<int64_t>(now));
    if (!threadID) return std::unexpected(threadID.error());
    step_ = "load peer";
    auto peer = stores::readUserByID(tx, peerID);
    if (!peer) return std::unexpected(peer.error());
    if (!*peer) return refuse(ErrorKind::NotFound, "pm_err_peer_missing");
    out = {*threadID, peerID};
    return {};
  }

  const SendRequest& body_;
  const std::string& text_;
  const int64_t callerID_;
  std::optional<Error> refusal_;
  std::string step_;
  Sent sent_;
};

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

  SendResult sent = PMSend(*body, text, ctx.user().ID).run(ctx.db());
  if (!sent) return answerSendFailure(req, res, sent.error());
  jsonPayload(res, true,
              Map{{"message", T("pm_ok_sent")},
                  {"thread_id", sent->threadID},
                  {"message_id", sent->messageID},
                  {"remaining_today", sent->remainingToday}});
}

}  // namespace vt::social
