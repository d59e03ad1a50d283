#pragma once
// The back-office screens of source inquiries: the list, the detail and the status switch.
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::helpdesk {

void adminSourceInquiries(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminSourceInquiryDetailAPI(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminSourceInquiryStatus(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::helpdesk
