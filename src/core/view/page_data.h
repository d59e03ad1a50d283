#pragma once
// The common page data every page starts from. Pages are vt::Map records keyed by field name
// ("Title", "User", "Data", ...), so database rows and handler values pass in unchanged.
#include <string_view>

#include "core/session/session_user.h"
#include "platform/base/value.h"
#include "platform/http/request.h"

namespace vt::core {

using TemplateData = Map;

// The frame of every page: title, page key, the signed-in user (from the request context) and
// whether there is one (SignedIn), site and brand texts, locale, footer and navigation
// announcements; `data` becomes the page's own "Data" mapping. A page sets its own fields over it;
// renderHTML adds the locale switcher and the logo, which every page shows.
TemplateData baseTemplateData(const http::Request& req, std::string_view title, std::string_view currentPage,
                              Map data = {});

// The frame's values of the viewer's own (its "User"), by the names a page kept for every member
// holds their placeholders under (platform/tmpl/viewer_parts.h); frameForMembers puts those
// placeholders in a signed-in frame.
Map frameViewerValues(const SessionUser& viewer);
void frameForMembers(TemplateData& page);

}  // namespace vt::core
