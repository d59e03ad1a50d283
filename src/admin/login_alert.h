#pragma once
// The once-a-day mail that tells the site's security address an administrator is using the
// back office. It starts on the first guarded request of the day, from what the server itself
// sees (its clock, the client address, the request headers): nothing the browser sends can
// suppress it or change its time and address. The page script may add the browser's own
// details (screen, time zone, ...) while the alert waits a few seconds for them.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/route/route_context.h"
#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "services/mail/login_security.h"

namespace vt::admin {

// How long a started alert waits for the browser's details before it goes out without them.
inline constexpr std::chrono::seconds kAdminAlertDetailWait{10};

// The alert's facts for this request.
services::AdminNotifyParams adminLoginAlertParams(const http::Request& req, const core::MemberContext& ctx,
                                                  int64_t now);

// Reads the browser's details (a JSON object) into the alert; false when the body is not an
// object or a member has the wrong type (an integer member given a fraction, for one).
bool readAdminVisitDetail(std::string_view body, services::AdminNotifyParams& params);

// Run for every administrator the back-office pages admit: starts today's alert for the
// administrator unless it was already sent today or one is waiting.
void noteAdminBackOfficeVisit(const http::Request& req, http::Response& res, const core::MemberContext& ctx);

// POST /api/admin/visit-detail (administrators): the browser's details for a waiting alert, which
// then goes out at once. Answers ok whatever became of them.
void HandleAPIAdminVisitDetail(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::admin
