#pragma once
// The common page data every page starts from. Pages are vt::Map records keyed by field name
// ("Title", "User", "Data", ...), so database rows and handler values pass in unchanged.
#include <optional>
#include <string_view>
#include <vector>

#include "core/chrome/footer_nav_rules.h"
#include "platform/base/value.h"
#include "platform/http/request.h"

namespace vt {

using TemplateData = Map;

// The signed-in user of the request as templates see it ("UserID", "IsAdmin", ...), or none.
std::optional<Map> pageUserInfo(const http::Request& req);

// Title, page key, the signed-in user, site and brand texts, locale and switcher, footer,
// navigation announcements and logo; `data` becomes the page's own "Data" mapping.
TemplateData baseTemplateData(const http::Request& req, std::string_view title, std::string_view currentPage,
                              Map data = {});

// Footer flags, compliance texts, footer links and navigation announcements.
void applyPublicFooterFlags(const http::Request& req, TemplateData& page);
std::vector<FooterNavLink> injectAnnouncementsFooterLink(std::vector<FooterNavLink> links);
void attachPublicNavAnnouncements(TemplateData& page);
// The powered-by footer fields and brand fallbacks.
void applyRequestSiteMeta(const http::Request& req, TemplateData& page);

}  // namespace vt
