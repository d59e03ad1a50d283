/*
 * Answers two JSON calls about unread messages: one reports the unread totals, the other marks a
 * thread read. The totals come from two independent counts, tickets first. Marking runs in a fixed
 * order: decode the id, load the thread, check membership, find the newest message, then write the
 * mark.
 */
#include "core/chrome/json_fields.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/database.h"
#include "platform/base/log.h"
#include "social/private_messages.h"
#include "social/social_shared.h"
#include "stores/messages/pm_messages.h"
#include "stores/messages/pm_threads.h"

namespace vt::social {

using namespace vt::db;
using namespace vt::core;

namespace {

// An unparsable body and an unreadable field both come back as 0, which the caller rejects with
// its check for ids below 1.
int64_t decodeThreadID(std::string_view body) {
  auto obj = json_fields::parseObject(body);
  int64_t threadID = 0;
  if (!obj || !json_fields::readInt(*obj, "thread_id", threadID)) return 0;
  return threadID;
}

}  // namespace

void HandleAPIUserInboxUnread(http::Request& req, http::Response& res, const MemberContext& ctx,
                              TicketUnreadCounter ticketUnread) {
  Database& db = ctx.db();
  auto tickets = ticketUnread(db, ctx.user().ID);
  // Unlike the message count below, a ticket count has no exception for missing tables: a failure
  // here fails the whole reply.
  if (!tickets) return respondError(req, res, tickets.error());
  auto messages = stores::countUnreadPMs(db, ctx.user().ID);
  // Without the message tables nothing is unread.
  if (!messages && !isTableMissing(messages.error())) return respondError(req, res, messages.error());
  jsonPayload(res, true, Map{{"ticket_unread", *tickets}, {"pm_unread", messages.value_or(0)}});
}

void HandleAPIUserPMMarkRead(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const int64_t threadID = decodeThreadID(req.body);
  if (threadID < 1) return jsonMsg(res, 400, false, T("pm_err_thread"));
  const SessionUser& user = ctx.user();
  Database& db = ctx.db();

  // Shared by the three store calls below, so each failure carries the same log tag and shows the
  // member the same save error.
  auto failed = [&req, &res](const Error& err) {
    respondError(req, res, err.within("[pm mark read]", " ").shownAs(ErrorKind::Internal, "pm_err_save"));
  };
  // The thread is loaded before anything is written, because the id comes from the request and
  // membership must be checked first.
  auto thread = stores::pmThreadByID(db, threadID);
  if (!thread) return failed(thread.error());
  // Another pair's thread answers as a missing one.
  if (!*thread || !(*thread)->hasMember(user.ID)) return jsonMsg(res, 404, false, T("pm_err_thread"));
  // The mark is set to this id, not to "everything": a message stored after this read has a later
  // id and is not covered by it.
  auto newest = stores::newestPMMessageID(db, threadID);
  if (!newest) return failed(newest.error());
  if (Status marked = stores::markPMThreadRead(db, threadID, user.ID, *newest); !marked) {
    return failed(marked.error());
  }
  jsonPayload(res, true, Map{{"message", T("pm_ok_read")}});
}

}  // namespace vt::social
