#pragma once
// Recording what administrators do. A screen's own record that fails is logged; the gateway's
// record of a change is reported back, so a lost record never passes silently.
#include <cstdint>
#include <string_view>

#include "core/route/route_context.h"
#include "platform/base/error.h"
#include "platform/http/request.h"

namespace vt::services {

// One record of what the signed-in administrator did, with their current user name (read from
// the database), the client IP and user agent of the request (a forwarded address counts only
// when the configuration trusts the proxy). A record that fails is logged.
void writeAdminLog(const core::MemberContext& ctx, const http::Request& req, std::string_view action,
                   std::string_view module, std::string_view content);

// The "submit.<method>" record the back-office gateway writes for a request that changes data,
// with the failure to append given back.
Status writeAdminAccessLog(const core::MemberContext& ctx, const http::Request& req);

// The content of such a record: path, "?" and the query, with long parts cut and marked "…".
std::string adminAccessLogContent(std::string_view path, std::string_view rawQuery);

}  // namespace vt::services
