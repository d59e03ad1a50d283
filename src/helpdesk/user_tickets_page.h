#pragma once
// The member's ticket page /user/tickets: the list with filters and pages; opening, replying and
// closing run through the JSON endpoints from the page's script.
#include "platform/http/handler.h"

namespace vt::helpdesk {

void HandleUserTickets(http::Request& req, http::Response& res);

}  // namespace vt::helpdesk
