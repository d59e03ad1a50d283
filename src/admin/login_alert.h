#pragma once
// The once-a-day mail that tells the site's security address an administrator is using the
// back office. It starts on the first guarded request of the day, from what the server itself
// sees (its clock, the client address, the request headers): nothing the browser sends can
// suppress it or change its time and address.
#include <cstdint>

#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "services/mail/login_security.h"

namespace vt {

// The alert's facts for this request.
AdminNotifyParams adminLoginAlertParams(const http::Request& req, const SessionUser& admin, int64_t now);

// Installed as the back-office guard's hook: starts today's alert for the administrator unless
// it was already claimed today.
void noteAdminBackOfficeVisit(http::Response& res, const http::Request& req, const SessionUser& admin);

}  // namespace vt
