#pragma once
// The back-office screen /admin/site-pages: page texts per content language, their reset, the
// footer links, the custom pages and the privacy-compliance texts.
#include <string>
#include <vector>

#include "core/chrome/footer_nav_rules.h"
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::sitepages {

struct AdminSitePageSelection {
  std::string page;    // an overlay stem; "terms" when the request names none
  std::string locale;  // a pack's code; the fallback locale when none
};

// The page and language the query names; a form that was posted fills what the query leaves blank.
AdminSitePageSelection parseAdminSitePageQuery(const http::Request& req, const http::Values* posted = nullptr);
// The page's public address showing the language: "/help?vt_locale=en".
std::string adminSitePagePreviewURL(const std::string& page, const std::string& locale);
// One entry per page in page order from the nav_* form fields.
std::vector<core::SitePageNavItem> parseAdminSitePagesNavForm(const http::Request& req);

// The screen; its forms post to adminSitePagesSave, which runs the form's action (redirect, or
// JSON for AJAX) and shows the screen again with a refusal.
void adminSitePages(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminSitePagesSave(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::sitepages
