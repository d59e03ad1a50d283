#pragma once
// The dashboard's console of the official hub: the version check with its update prompt, the
// prompt's dismissal, and the hub's notices. None of them waits for the hub: they answer with
// what is kept and ask in the background.
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

// The kept reply of today (dismissal applied), else a reply without an update that says whether
// the hub is being asked; "fresh=1" asks again at once.
void adminVersionCheck(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// type=version&v=<version>: that version's prompt never comes back; anything else: a day's rest.
void adminVersionDismiss(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// The hub's notices as it gave them, else an empty list saying why.
void adminNoticesProxy(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::admin
