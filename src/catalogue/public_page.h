#pragma once
// Pieces of page data that the home and browse pages assemble themselves.
#include <string_view>

#include "core/config/config.h"
#include "core/view/page_data.h"

namespace vt::catalogue {

// The app setting show_public_browse_filters; true when absent or no configuration is loaded.
bool browseShowPublicBrowseFilters(const core::Config* config);

// The title record (OgTitle, OgDescription, OgImage, RobotsNoindex): the title gets the site
// name appended unless it already holds it; a blank description falls back to the site's (the
// stock texts when `config` is null).
Map browseSEOFromApp(const core::Config* config, std::string_view title, std::string_view description,
                     std::string_view image);

}  // namespace vt::catalogue
