#pragma once
// The site-pages screen as its handler builds it, and its template values.
#include <map>
#include <string>
#include <vector>

#include "core/chrome/compliance_store.h"
#include "core/chrome/footer_nav_rules.h"
#include "platform/base/value.h"
#include "sitepages/page_content.h"
#include "sitepages/site_pages_screen.h"

namespace vt::sitepages {

struct CustomPageTabView {
  std::string stem;
  std::string label;
};

struct SitePagesScreenView {
  AdminSitePageSelection selection;
  std::string flash;
  core::ComplianceSettings compliance;
  PageContent pageValues;   // the selected page's texts in the selected language
  bool hasOverlay = false;  // the texts were changed here
  bool isCustom = false;
  std::vector<std::string> locales;
  std::vector<std::string> stems;  // every editable page
  std::vector<CustomPageTabView> customTabs;
  std::vector<core::SitePageNavItem> nav;
  std::map<std::string, std::string> navDefaults;  // each page's link text when none is set
};

Map sitePagesScreenData(const SitePagesScreenView& view);

}  // namespace vt::sitepages
