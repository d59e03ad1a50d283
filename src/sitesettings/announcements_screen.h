#pragma once
// The back-office screen /admin/announcements: every announcement, an edit form, save and delete.
#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::sitesettings {

// GET shows the list and the form (?edit=id loads one); POST saves or deletes.
void adminAnnouncements(http::Response& res, const http::Request& req, const core::SessionUser& admin);

}  // namespace vt::sitesettings
