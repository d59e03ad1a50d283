#pragma once
// The back-office tag registry: the list (at most 500 rows) and its actions: create, save with
// rename and re-key, enable, disable, merge, delete, recount, and attach a tag to an item or an
// article. The older per-item tag rows the public counts read follow every re-key, merge, delete
// and item attachment.
#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

inline constexpr int kAdminTagListMax = 500;

void adminTags(http::Response& res, const http::Request& req, const SessionUser& admin);

}  // namespace vt::admin
