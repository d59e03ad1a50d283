#pragma once
// The back-office screens of source inquiries: the list, the detail and the status switch.
#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::helpdesk {

void adminSourceInquiries(http::Response& res, const http::Request& req, const core::SessionUser& admin);
void adminSourceInquiryDetailAPI(http::Response& res, const http::Request& req, const core::SessionUser& admin);
void adminSourceInquiryStatus(http::Response& res, const http::Request& req, const core::SessionUser& admin);

}  // namespace vt::helpdesk
