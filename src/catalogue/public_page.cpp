/*
 * Derives two pieces of page data from the configuration: whether the browse filters show, and the
 * title, description, image and robots values of a page.
 */
#include "catalogue/public_page.h"

#include <string>

#include "core/config/site_texts.h"
#include "platform/base/utf8.h"

namespace vt::catalogue {

using namespace vt::core;

bool browseShowPublicBrowseFilters(const Config* config) {
  return !config || config->app.ShowPublicBrowseFiltersEnabled();
}

Map browseSEOFromApp(const Config* config, std::string_view title, std::string_view description,
                     std::string_view image) {
  std::string siteName = AppSiteName(config);
  std::string cleanTitle(utf8::trimSpace(title));
  std::string ogTitle;
  // With the site name Shelf, a blank title gives "Shelf", "Shelf tools" stays as it is and
  // "Tools" becomes "Tools · Shelf". The match is case-sensitive, so "shelf tools" gets the name
  // appended.
  if (cleanTitle.empty()) {
    ogTitle = siteName;
  } else if (siteName.empty() || cleanTitle.find(siteName) != std::string::npos) {
    ogTitle = cleanTitle;
  } else {
    ogTitle = std::string(title) + " · " + siteName;
  }
  std::string ogDescription(utf8::trimSpace(description));
  if (ogDescription.empty()) ogDescription = AppSiteDescription(config);
  return Map{
      {"OgTitle", std::move(ogTitle)},
      {"OgDescription", std::move(ogDescription)},
      {"OgImage", std::string(image)},
      {"RobotsNoindex", false},
  };
}

}  // namespace vt::catalogue
