#pragma once
// The member's JSON endpoints under /api/user/ticket/. Every lookup carries the member's own id,
// so another member's ticket answers exactly as a missing one.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::helpdesk {

void HandleAPIUserTicketList(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAPIUserTicketCreate(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAPIUserTicketDetail(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAPIUserTicketReply(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAPIUserTicketClose(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAPIUserTicketUnreadCount(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::helpdesk
