#pragma once
// The staff desk of the back office: every ticket, searchable, with its conversation, the staff
// reply and the status switch, and the two counters the back-office scripts poll. Every screen is
// declared for administrators: the context's user is the administrator.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::helpdesk {

// Screens of the back office's group (its method rules apply first).
void adminTickets(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminTicketDetailAPI(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminTicketReply(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminTicketStatus(http::Request& req, http::Response& res, const core::MemberContext& ctx);

// GET /api/admin/ticket/unread-count: {"unread_count", "pending_tickets"}.
void HandleAPIAdminTicketUnreadCount(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::helpdesk
