#include "catalogue/home.h"

#include "core/session/request_context.h"
#include "core/web/absolute_url.h"
#include "catalogue/browse_paths.h"
#include "catalogue/item_lists.h"
#include "catalogue/public_page.h"
#include "core/config/site_texts.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/render.h"
#include "platform/base/json_encode.h"
#include "platform/base/log.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::core;

void HandleHome(http::Request& req, http::Response& res) {
  if (req.path != "/") {
    renderNotFound(res, req);
    return;
  }
  if (req.method != "GET" && req.method != "HEAD") {
    res.error(405, http::statusText(405));
    return;
  }
  renderHome(req, res);
}

std::string homeStructuredData(const http::Request& req, const HomePageView& view) {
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

Result<HomePageView> homePageView(const http::Request& req, SqlRunner* db, const Config* config) {
  const bool showFilters = browseShowPublicBrowseFilters(config);
  const std::string thumbBase = publicThumbBase(db, config);
  const std::string locale = CurrentLocale();
  auto lists = homeLoadLists(db, showFilters, thumbBase, locale, refSecretOf(config));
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
  page["SEO"] = Map{
      {"OgTitle", view.siteName}, {"OgDescription", view.description}, {"OgImage", ""}, {"RobotsNoindex", false}};
  page["NavSearchAction"] = std::string(kBrowsePath);
  if (!view.canonicalURL.empty()) {
    page["CanonicalURL"] = view.canonicalURL;
    page["SchemaJSONLD"] = TrustedScript{homeStructuredData(req, view)};
  }
  return page;
}

void renderHome(const http::Request& req, http::Response& res) {
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  Database* db = context->db().get();
  if (!db) {
    res.error(500, "db");
    return;
  }
  auto view = homePageView(req, db, context->config().get());
  if (!view) return respondError(req, res, view.error());
  renderHTML(req, res, "public/home.html", homePageData(req, *view));
}

}  // namespace vt::catalogue
