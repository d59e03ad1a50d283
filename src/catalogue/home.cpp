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

std::string homeStructuredData(const http::Request& req, std::string_view canonicalURL) {
  Map data{
      {"@context", "https://schema.org"},
      {"@type", "WebSite"},
      {"name", AppSiteName()},
      {"alternateName", T("welcome_home_title")},
      {"url", std::string(canonicalURL)},
      {"description", AppSiteDescription()},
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

Result<TemplateData> homePageData(const http::Request& req, SqlRunner* db, const Config* config) {
  const bool showFilters = browseShowPublicBrowseFilters(config);
  const std::string thumbBase = publicThumbBase(db, config);
  const std::string locale = LocaleFromRequest(req);
  auto featured = homeLoadFeaturedItems(db, showFilters, thumbBase, locale);
  if (!featured) return std::unexpected(featured.error());
  auto latest = homeLoadLatestItems(db, showFilters, thumbBase, locale);
  if (!latest) return std::unexpected(latest.error());

  std::string siteName = AppSiteName();
  std::string description = AppSiteDescription();
  TemplateData page = baseTemplateData(
      req, siteName, "home", Map{{"FeaturedItems", std::move(*featured)}, {"LatestItems", std::move(*latest)}});
  page["SEO"] = Map{{"OgTitle", siteName}, {"OgDescription", description}, {"OgImage", ""}, {"RobotsNoindex", false}};
  page["NavSearchAction"] = std::string(kBrowsePath);

  std::string canonical = absoluteURL(req, "/");
  if (!canonical.empty()) {
    page["CanonicalURL"] = canonical;
    page["SchemaJSONLD"] = TrustedScript{homeStructuredData(req, canonical)};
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
  auto page = homePageData(req, db, context->config().get());
  if (!page) return respondError(req, res, page.error());
  renderHTML(res, "public/home.html", std::move(*page));
}

}  // namespace vt::catalogue
