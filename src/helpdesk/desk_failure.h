#pragma once
// A failure on the back office's JSON screens (/admin/tickets/detail and the like), which answer
// in JSON whatever the request asks for.
#include "platform/base/error.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::helpdesk {

// The error reply, in JSON.
void respondDeskError(const http::Request& req, http::Response& res, const Error& err);

}  // namespace vt::helpdesk
