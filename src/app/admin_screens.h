#pragma once
// The back office's screens: one group of routes under /admin, declared for administrators.
#include <vector>

#include "admin/admin_route_group.h"
#include "core/route/route_contract.h"
#include "platform/http/router.h"

namespace vt {

[[nodiscard]] Status registerAdminScreens(http::Router& router);

// How every back-office page answers the callers it does not admit (the login page, 403), and
// the sign-in alert every administrator it admits passes by.
core::AccessReplies backOfficeAccess();

// The group's screens.
const std::vector<admin::AdminRoute>& adminScreenTable();

}  // namespace vt
