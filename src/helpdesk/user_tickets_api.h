#pragma once
// The member's JSON endpoints under /api/user/ticket/. Every lookup carries the member's own id,
// so another member's ticket answers exactly as a missing one.
#include "platform/http/handler.h"

namespace vt::helpdesk {

void HandleAPIUserTicketList(http::Request& req, http::Response& res);
void HandleAPIUserTicketCreate(http::Request& req, http::Response& res);
void HandleAPIUserTicketDetail(http::Request& req, http::Response& res);
void HandleAPIUserTicketReply(http::Request& req, http::Response& res);
void HandleAPIUserTicketClose(http::Request& req, http::Response& res);
void HandleAPIUserTicketUnreadCount(http::Request& req, http::Response& res);

}  // namespace vt::helpdesk
