/*
 * Builds the data that page templates share: title, site texts, brand, locale, footer,
 * announcements and the signed-in user. baseTemplateData starts from the request's context and
 * then lets helpers add their fields, with the brand fallbacks last. For a page shared between
 * members, frameForMembers afterwards swaps the user for a placeholder, and frameViewerValues
 * supplies the real one under the same name.
 */
#include "core/view/page_data.h"

#include <memory>
#include <utility>
#include <vector>

#include "core/announcements/announcement_store.h"
#include "core/brand/brand_texts.h"
#include "core/chrome/compliance_store.h"
#include "core/chrome/footer_nav_rules.h"
#include "core/chrome/footer_nav_store.h"
#include "core/config/site_texts.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/locale_options.h"
#include "core/i18n/site_language.h"
#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "core/view/page_fields.h"
#include "platform/base/utf8.h"
#include "platform/tmpl/viewer_parts.h"

namespace vt::core {

using namespace db;

namespace {

constexpr int kNavAnnouncementLimit = 10;

// The same map serves a page rendered for one user and the value filled into a shared page, so
// templates find the same fields either way.
Map userInfo(const SessionUser& u) {
  return Map{
      {"UserID", u.ID},
      {"Username", u.Username},
      {"Nickname", u.Nickname},
      {"Email", u.Email},
      {"Role", std::to_underlying(u.Role)},
      {"IsAdmin", u.isAdmin()},
      {"GroupID", u.GroupID},
      {"GroupSlug", u.GroupSlug},
      {"CategoriesScopeMode", u.CategoriesScopeMode},
  };
}

// Puts the announcements link after the "help" link, or first when there is none: about, help,
// terms becomes about, help, announcements, terms, while about, terms becomes announcements,
// about, terms.
std::vector<FooterNavLink> injectAnnouncementsFooterLink(std::vector<FooterNavLink> links) {
  const std::string key = "footer.link_announcements";
  std::string label(utf8::trimmedCopy(T(key)));
  // A result equal to the key counts as no translation, so the raw key never shows up as the
  // link's text.
  if (label.empty() || label == key) label = "Announcements";
  FooterNavLink announcements{"announcements", label, "/announcements", false};
  std::vector<FooterNavLink> out;
  bool sawHelp = false;
  for (auto& link : links) {
    bool isHelp = link.Stem == "help";
    out.push_back(std::move(link));
    if (isHelp) {
      // Copied, not moved, because the link is needed again if another "help" entry follows.
      out.push_back(announcements);
      sawHelp = true;
    }
  }
  if (!sawHelp) out.insert(out.begin(), announcements);
  return out;
}

// Announcements are optional: when the read fails or finds none, the field is left unset and the
// page is still rendered.
void attachPublicNavAnnouncements(TemplateData& page, Database& db) {
  auto list = ListAnnouncementsNav(db, kNavAnnouncementLimit);
  if (!list || list->empty()) return;
  List entries;
  for (const auto& a : *list) {
    std::string title(utf8::trimSpace(a.Title));
    // An entry with a blank title would give a link without text. If all titles are blank, the
    // field is set to an empty list.
    if (title.empty()) continue;
    entries.push_back(Map{{"ID", a.ID}, {"Title", title}, {"NavTextColor", a.NavTextColor}});
  }
  page["NavPublicAnnouncements"] = std::move(entries);
}

// Footer flags, compliance texts and footer links.
void applyPublicFooterFlags(TemplateData& page) {
  page["FooterShowDevVersion"] = true;
  applyCompliancePublicView(page, CompliancePublicViewForTemplate());
  page["FooterNavLinks"] = footerNavLinksValue(injectAnnouncementsFooterLink(ResolveFooterNavLinks(CurrentLocale())));
}

// The powered-by footer fields and brand fallbacks.
void applyRequestSiteMeta(TemplateData& page) {
  FooterPowered powered = resolveFooterPowered();
  page["FooterPoweredBrand"] = powered.brand;
  page["FooterPoweredURL"] = powered.url;
  // Fills gaps only, so it has to run after fillBrandFields, which is called with onlyWhenEmpty
  // false. Indexing the page also creates the field when it is missing.
  if (page["BrandTeam"].asString().empty()) page["BrandTeam"] = GetBrandTeam();
  if (page["BrandURL"].asString().empty()) page["BrandURL"] = GetOfficialLinkURL();
}

// Shared by the two functions below: the placeholder and the value that replaces it must carry the
// same name, which is also the template field baseTemplateData sets.
constexpr std::string_view kFrameViewer = "User";

}  // namespace

Map frameViewerValues(const SessionUser& viewer) { return Map{{std::string(kFrameViewer), userInfo(viewer)}}; }

// Call it on a page that baseTemplateData has filled: it overwrites the "User" of whoever caused
// the build, whose details would otherwise be shown to every member served the kept page. SignedIn
// is fixed to true, so such a page suits signed-in viewers only.
void frameForMembers(TemplateData& page) {
  page.insert_or_assign(std::string(kFrameViewer), tmpl::viewerValue(kFrameViewer));
  page.insert_or_assign("SignedIn", true);
}

TemplateData baseTemplateData(const http::Request& req, std::string_view title, std::string_view currentPage,
                              Map data) {
  // A request without context (the install mode, a test) is framed as with no database and no
  // configuration: nobody signed in, no announcements, the stock texts and logo.
  // structure-allow(context-read-back): the frame of every page, also of those served without a route context
  const RequestContext* context = requestContext(req);
  const Config* config = context ? context->config().get() : nullptr;
  TemplateData page{
      {"PublicBrowsePath", "/source"},
      {"NavBrowseTabRecommendURL", "/source?tab=recommend"},
      {"NavBrowseTabLatestURL", "/source?tab=latest"},
      {"Title", title},
      {"CurrentPage", currentPage},
      {"Data", std::move(data)},
      {"Keywords", AppSiteKeywords(config)},
      {"Description", AppSiteDescription(config)},
  };
  // For a visitor "User" is left out altogether, whereas SignedIn is set to true or false on each
  // page.
  if (context && context->user()) page["User"] = userInfo(*context->user());
  page["SignedIn"] = context && context->user().has_value();
  page["SiteName"] = AppSiteName(config);
  fillBrandFields(page, /*onlyWhenEmpty=*/false);
  std::string locale = CurrentLocale();
  page["Locale"] = locale;
  page["HTMLLang"] = HTMLLangAttr(locale);
  applyPublicFooterFlags(page);
  // structure-allow(database-presence): a page framed without a route context may have no database
  if (context && context->db()) attachPublicNavAnnouncements(page, *context->db());
  applyRequestSiteMeta(page);
  return page;
}

}  // namespace vt::core
