#pragma once
// The back-office screen /admin/announcements: every announcement, an edit form, save and delete.
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::sitesettings {

// GET shows the list and the form (?edit=id loads one); POST saves or deletes.
// The list and the edit form; the form posts save and delete to adminAnnouncementActions.
void adminAnnouncements(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminAnnouncementActions(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::sitesettings
