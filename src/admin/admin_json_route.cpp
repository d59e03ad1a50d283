/*
 * Puts the administrator guard ahead of the method test, so a caller the guard refuses never gets
 * the 405.
 */
#include "admin/admin_json_route.h"

#include "services/admin/admin_guards.h"

namespace vt::admin {

bool adminJSONRoute(const http::Request& req, http::Response& res, std::string_view method) {
  if (!services::requireAdminJSON(res, req)) return false;
  if (req.method == method) return true;
  res.error(405, "Method Not Allowed");
  return false;
}

}  // namespace vt::admin
