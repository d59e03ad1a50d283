#pragma once
// Recording what administrators do. A failure to record is logged and never stops the request.
#include <cstdint>
#include <string_view>

#include "core/db/sql_runner.h"
#include "core/session/session_user.h"
#include "platform/http/request.h"

namespace vt {

// One record with the administrator's current user name (read from the database when given),
// the client IP and user agent of the request (when given).
void writeAdminLog(SqlRunner* db, int64_t adminID, std::string_view action, std::string_view module,
                   std::string_view content, const http::Request* req);

// The "submit.<method>" record the back-office gateway writes for a request that changes data.
void writeAdminAccessLog(SqlRunner* db, const SessionUser* user, const http::Request* req);

// The content of such a record: path, "?" and the query, with long parts cut and marked "…".
std::string adminAccessLogContent(std::string_view path, std::string_view rawQuery);

}  // namespace vt
