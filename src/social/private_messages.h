#pragma once
// Private messages between two members in one thread per pair. A member writes only to someone
// they follow, and at most twice a local day in a thread until the other side has written.
#include <cstdint>

#include "core/route/route_context.h"
#include "db/sql_runner.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::social {

// GET /user/messages: the member's threads, newest message first, and an optional compose form.
void HandleUserMessages(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// GET /user/message/{id}: one thread, oldest message first, with the reply form.
void HandleUserMessageThread(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// The support desk's count of a member's unread ticket replies (the route table passes it in).
using TicketUnreadCounter = Result<int64_t> (*)(db::SqlRunner& db, int64_t userID);

// GET /api/user/inbox/unread-summary: unread ticket replies and unread messages.
void HandleAPIUserInboxUnread(http::Request& req, http::Response& res, const core::MemberContext& ctx,
                              TicketUnreadCounter ticketUnread);
// POST /api/user/pm/send {"thread_id" | "peer_user_id", "content"}.
void HandleAPIUserPMSend(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// POST /api/user/pm/read {"thread_id"}: marks every message of the thread read for the member.
void HandleAPIUserPMMarkRead(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::social
