#include "sitepages/public_pages.h"

#include "core/chrome/compliance_store.h"
#include "core/chrome/public_page_stems.h"
#include "core/i18n/translate.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "platform/base/utf8.h"
#include "services/markdown/markdown.h"
#include "sitepages/page_content.h"

namespace vt::sitepages {

using namespace vt::services;
using namespace vt::core;

namespace {

std::string_view trimSlashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string trimmedValue(const PageContent& content, std::string_view key) {
  auto it = content.find(key);
  return it == content.end() ? "" : std::string(utf8::trimSpace(it->second));
}

// The body an administrator wrote, cleaned; the privacy page gets the current compliance
// sections in place of any written into its texts.
TrustedHtml pageBody(std::string_view stem, const PageContent& content) {
  auto it = content.find("page.body");
  std::string body = SanitizePublicPageHTML(it == content.end() ? "" : it->second).html;
  if (stem == "privacy") body = ApplyComplianceToPrivacyBody(body);
  return SanitizePublicPageHTML(body);
}

// One segment naming a custom page.
bool isCustomPageAddress(const http::Request& req) {
  std::string_view stem = trimSlashes(utf8::trimSpace(req.path));
  return !stem.empty() && stem.find('/') == std::string_view::npos && IsCustomPublicPageStem(stem);
}

}  // namespace

SitePageView sitePageView(std::string_view stem, const PageContent& content) {
  SitePageView view{.stem = std::string(stem),
                    .title = trimmedValue(content, "page.title"),
                    .description = trimmedValue(content, "page.description"),
                    .keywords = trimmedValue(content, "page.keywords"),
                    .body = pageBody(stem, content)};
  if (view.title.empty()) view.title = view.stem;
  if (view.description.empty()) view.description = view.title;
  return view;
}

TemplateData sitePageData(const http::Request& req, const SitePageView& view) {
  TemplateData page = baseTemplateData(req, view.title, view.stem, Map{{"PageStem", view.stem}});
  page["SitePageTitle"] = view.title;
  page["SitePageBody"] = view.body;
  page["Keywords"] = view.keywords;
  page["Description"] = view.description;
  page["SEO"] =
      Map{{"OgTitle", view.title}, {"OgDescription", view.description}, {"OgImage", ""}, {"RobotsNoindex", false}};
  return page;
}

void HandlePublicSitePage(http::Request& req, http::Response& res, const RouteContext& ctx) {
  const std::string stem(trimSlashes(req.path));
  if (!IsPublicPageOverlayStem(stem)) return renderNotFound(req, res);
  renderHTML(req, res, "public/site_page.html",
             sitePageData(req, sitePageView(stem, ResolvePublicPageContent(ctx.locale(), stem))));
}

void HandlePublicCustomSitePage(http::Request& req, http::Response& res, const RouteContext& ctx) {
  if (!isCustomPageAddress(req)) return renderNotFound(req, res);
  // The route cannot declare GET only: the address that is no page answers HEAD with 404 first,
  // and a HEAD pattern of its own would clash with the back office's GET patterns.
  // structure-allow(method-test): an address that is no page is a 404 whatever the method, so the route takes all
  if (req.method != "GET") return res.error(405, "method");
  HandlePublicSitePage(req, res, ctx);
}

void HandlePageTermsRedirect(http::Request& req, http::Response& res) {
  res.redirect(req, PublicPagePath("terms"), 302);
}

void HandlePagePrivacyRedirect(http::Request& req, http::Response& res) {
  res.redirect(req, PublicPagePath("privacy"), 302);
}

}  // namespace vt::sitepages
