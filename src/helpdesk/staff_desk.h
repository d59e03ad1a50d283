#pragma once
// The staff desk of the back office: every ticket, searchable, with its conversation, the staff
// reply and the status switch, and the two counters the back-office scripts poll.
#include "core/session/session_user.h"
#include "platform/http/handler.h"

namespace vt::helpdesk {

// Screens behind the back-office gateway, which has admitted the administrator.
void adminTickets(http::Response& res, const http::Request& req, const core::SessionUser& admin);
void adminTicketDetailAPI(http::Response& res, const http::Request& req, const core::SessionUser& admin);
void adminTicketReply(http::Response& res, const http::Request& req, const core::SessionUser& admin);
void adminTicketStatus(http::Response& res, const http::Request& req, const core::SessionUser& admin);

// GET /api/admin/ticket/unread-count: {"unread_count", "pending_tickets"}; checks the role itself.
void HandleAPIAdminTicketUnreadCount(http::Request& req, http::Response& res);

}  // namespace vt::helpdesk
