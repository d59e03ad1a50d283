#pragma once
// Pieces of page data that the home and browse pages assemble themselves.
#include <optional>
#include <string_view>

#include "core/session/session_user.h"
#include "core/view/page_data.h"

namespace vt {

// The app setting show_public_browse_filters; true when absent or no configuration is loaded.
bool browseShowPublicBrowseFilters();

// The signed-in user as the templates' User record; none for a visitor.
std::optional<Map> pageUserInfo(const http::Request& req);

// The title record (OgTitle, OgDescription, OgImage, RobotsNoindex): the title gets the site
// name appended unless it already holds it; a blank description falls back to the site's.
Map browseSEOFromApp(std::string_view title, std::string_view description, std::string_view image);

}  // namespace vt
