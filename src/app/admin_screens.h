#pragma once
// The back office's screens: one group of routes under /admin behind the administrator guard.
#include <vector>

#include "admin/admin_route_group.h"
#include "platform/http/router.h"

namespace vt {

[[nodiscard]] Status registerAdminScreens(http::Router& router);

// The group's screens.
const std::vector<admin::AdminRoute>& adminScreenTable();

}  // namespace vt
