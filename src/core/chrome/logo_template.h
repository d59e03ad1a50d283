#pragma once
// The logo, user-panel logo and favicon fields of every page's data.
#include <string_view>

#include "core/config/config.h"
#include "platform/base/value.h"

namespace vt::core {

// Fills the Logo*, UserLogo*, UserPanelNav and Favicon* fields from config (the defaults without
// one); reads SiteName and CurrentPage.
void ApplyLogoToTemplate(Map& page, const Config* config);
void applyUserLogoToTemplate(Map& page, const Config& config, std::string_view siteName);

}  // namespace vt::core
