/*
 * Flattens the view the handler has built into the named values of the admin template. It decides
 * nothing about the content: strings and flags are copied under their template keys, lists become
 * lists of values or small maps, and the preview address is derived from the selection. The keys
 * are the contract with the template, so renaming one here requires the same change there.
 */
#include "sitepages/site_pages_screen_view.h"

#include "core/view/view_values.h"

namespace vt::sitepages {

using namespace vt::core;

namespace {

// Gives listOf a converter from a plain string to a Value, used for the locales and the stems.
Value text(const std::string& s) { return s; }

}  // namespace

Map sitePagesScreenData(const SitePagesScreenView& view) {
  const ComplianceSettings& c = view.compliance;
  const AdminSitePageSelection& sel = view.selection;
  // The view is const, so its texts are copied into a Map of their own, which can then be moved
  // into the result.
  Map values(view.pageValues.begin(), view.pageValues.end());
  Map navDefaults(view.navDefaults.begin(), view.navDefaults.end());
  return Map{
      {"Active", "site_pages"},
      {"Flash", view.flash},
      {"ShowComplianceAdmin", true},
      {"ComplianceEnabled", c.Enabled},
      {"ComplianceGDPRLink", c.GDPRLink},
      {"ComplianceGDPRTitle", c.GDPRTitle},
      {"ComplianceGDPRBody", c.GDPRBody},
      {"ComplianceCCPALink", c.CCPALink},
      {"ComplianceCCPATitle", c.CCPATitle},
      {"ComplianceCCPABody", c.CCPABody},
      {"ComplianceCookieTitle", c.CookieTitle},
      {"ComplianceCookieBody", c.CookieBody},
      {"AdminSitePageStem", sel.page},
      {"AdminSitePageLang", sel.locale},
      {"AdminSitePageValues", std::move(values)},
      {"AdminSitePageHasOverlay", view.hasOverlay},
      {"AdminSitePagePreviewURL", adminSitePagePreviewURL(sel.page, sel.locale)},
      {"AdminSitePageLocales", listOf(view.locales, text)},
      {"AdminSitePageStems", listOf(view.stems, text)},
      {"AdminSitePageIsCustom", view.isCustom},
      {"AdminSitePageCustomTabs", listOf(view.customTabs,
                                         [](const CustomPageTabView& tab) -> Value {
                                           // These keys are lowercase, while the navigation
                                           // entries below use capitalized ones; keep each
                                           // spelling as it is.
                                           return Map{{"stem", tab.stem}, {"label", tab.label}};
                                         })},
      {"AdminSitePageNav", listOf(view.nav,
                                  [](const SitePageNavItem& item) -> Value {
                                    return Map{{"Stem", item.Stem},
                                               {"Enabled", item.Enabled},
                                               {"Label", item.Label},
                                               {"URL", item.URL},
                                               {"Sort", item.Sort}};
                                  })},
      {"AdminSitePageNavDefault", std::move(navDefaults)},
  };
}

}  // namespace vt::sitepages
