#pragma once
// The back-office gateway: every page under /admin enters here.
#include <vector>

#include "admin/admin_gateway.h"
#include "platform/http/handler.h"

namespace vt {

void HandleAdmin(http::Request& req, http::Response& res);

// The screen table, in the order its rows are tested.
const std::vector<AdminRoute>& adminScreenTable();

}  // namespace vt
