#pragma once
// Recording what administrators do. A screen's own record that fails is logged; the gateway's
// record of a change is reported back, so a lost record never passes silently.
#include <cstdint>
#include <string_view>

#include "core/session/session_user.h"
#include "db/sql_runner.h"
#include "platform/http/request.h"

namespace vt::services {

// One record with the administrator's current user name (read from the database when given),
// the client IP and user agent of the request (when given; a forwarded address counts only when
// the request's context trusts the proxy).
void writeAdminLog(db::SqlRunner* db, int64_t adminID, std::string_view action, std::string_view module,
                   std::string_view content, const http::Request* req);
// The same, with the failure to append given back.
Status appendAdminLog(db::SqlRunner* db, int64_t adminID, std::string_view action, std::string_view module,
                      std::string_view content, const http::Request* req);

// The "submit.<method>" record the back-office gateway writes for a request that changes data.
Status writeAdminAccessLog(db::SqlRunner* db, const core::SessionUser* user, const http::Request* req);

// The content of such a record: path, "?" and the query, with long parts cut and marked "…".
std::string adminAccessLogContent(std::string_view path, std::string_view rawQuery);

}  // namespace vt::services
