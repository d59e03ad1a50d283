/*
 * Builds the home page in two stages: homePageView reads the card lists and site texts into a
 * plain record, and homePageData turns that record into template values. The handler joins them
 * and renders the result, or answers with an error when the lists cannot be read. The canonical
 * address links the stages: when it is empty, both the canonical field and the structured data are
 * left out.
 */
#include "catalogue/home.h"

#include "catalogue/browse_paths.h"
#include "catalogue/item_lists.h"
#include "catalogue/public_page.h"
#include "core/config/site_texts.h"
#include "core/i18n/translate.h"
#include "core/session/absolute_url.h"
#include "core/view/error_reply.h"
#include "core/view/render.h"
#include "platform/base/json_encode.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::core;

void HandleHome(http::Request& req, http::Response& res, const RouteContext& ctx) {
  auto view = homePageView(req, ctx.db(), &ctx.config());
  if (!view) return respondError(req, res, view.error());
  renderHTML(req, res, "public/home.html", homePageData(req, *view));
}

void HandleUnknownPath(http::Request& req, http::Response& res) { renderNotFound(req, res); }

std::string homeStructuredData(const http::Request& req, const HomePageView& view) {
  // The word in braces in the target and the name in query-input must stay the same, because
  // search engines put the visitor's words in place of {search_term_string}. The q parameter must
  // likewise match what the browse page reads.
  Map data{
      {"@context", "https://schema.org"},
      {"@type", "WebSite"},
      {"name", view.siteName},
      {"alternateName", T("welcome_home_title")},
      {"url", view.canonicalURL},
      {"description", view.description},
      {"inLanguage", "zh-CN"},
      {"potentialAction",
       Map{
           {"@type", "SearchAction"},
           {"target", absoluteURL(req, std::string(kBrowsePath) + "?q={search_term_string}")},
           {"query-input", "required name=search_term_string"},
       }},
  };
  return encodeJSON(data);
}

Result<HomePageView> homePageView(const http::Request& req, SqlRunner& db, const Config* config) {
  const bool showFilters = browseShowPublicBrowseFilters(config);
  const std::string thumbBase = publicThumbBase(db, config);
  const std::string locale = CurrentLocale();
  auto lists = homeLoadLists(db, showFilters, thumbBase, locale, refSecretOf(config));
  // Reading the lists is the one step here whose failure is passed on; the remaining fields are
  // filled without an error path.
  if (!lists) return std::unexpected(lists.error());
  return HomePageView{.featured = std::move(lists->featured),
                      .latest = std::move(lists->latest),
                      .siteName = AppSiteName(config),
                      .description = AppSiteDescription(config),
                      .canonicalURL = absoluteURL(req, "/")};
}

TemplateData homePageData(const http::Request& req, const HomePageView& view) {
  TemplateData page =
      baseTemplateData(req, view.siteName, "home", Map{{"FeaturedItems", view.featured}, {"LatestItems", view.latest}});
  page["SEO"] =
      Map{{"OgTitle", view.siteName}, {"OgDescription", view.description}, {"OgImage", ""}, {"RobotsNoindex", false}};
  page["NavSearchAction"] = std::string(kBrowsePath);
  // The structured data repeats this address as its url, so the two are set together or not at
  // all.
  if (!view.canonicalURL.empty()) {
    page["CanonicalURL"] = view.canonicalURL;
    page["SchemaJSONLD"] = TrustedScript{homeStructuredData(req, view)};
  }
  return page;
}

}  // namespace vt::catalogue
