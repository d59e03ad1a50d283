#include "core/view/render.h"

#include <ctime>

#include "core/brand/brand_settings.h"
#include "core/brand/brand_texts.h"
#include "core/chrome/logo_template.h"
#include "core/chrome/site_embed_store.h"
#include "core/config/site_texts.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "core/view/page_fields.h"
#include "core/view/template_set.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

int currentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// The text of the page's <title>: its title followed by the site name, unless the title already
// ends with the name (the home page's title is the name, browse titles carry it as a suffix).
std::string documentTitle(const std::string& title, const std::string& siteName) {
  if (title.empty()) return siteName;
  if (siteName.empty() || title.ends_with(siteName)) return title;
  return title + " - " + siteName;
}

void fillRenderDefaults(TemplateData& page, const Config* config) {
  if (page["Year"].asInt() == 0) page["Year"] = currentYear();
  page["Version"] = std::string(kReleaseVersion);
  if (page["SiteName"].asString().empty()) page["SiteName"] = AppSiteName(config);
  fillBrandFields(page, /*onlyWhenEmpty=*/true);
  if (page["EditionName"].asString().empty()) {
    page["EditionName"] = "Free";
    page["EditionSlug"] = "free";
    page["IsPro"] = false;
    page["HasAI"] = false;
  }
  if (page["AdminBrandTitle"].asString().empty()) page["AdminBrandTitle"] = GetProductName();
  if (page["CopyrightMeta"].asString().empty())
    page["CopyrightMeta"] = GetCopyrightMeta(page["EditionName"].asString());
  if (!page["Data"].isMap()) page["Data"] = Map{};
  page["DocumentTitle"] = documentTitle(page["Title"].asString(), page["SiteName"].asString());
}

// The configuration a page is rendered under: none for a request without context.
const Config* renderConfig(const http::Request& req) {
  // structure-allow(context-read-back): pages are rendered also without a route context (install mode, the 404)
  const RequestContext* context = requestContext(req);
  return context ? context->config().get() : nullptr;
}

Result<std::shared_ptr<const tmpl::Set>> templatesFor(const Config* config) {
  if (config && config->app.debug) logIfFailed(ReloadTemplates(), "[render] reload");  // the last good set serves
  auto set = currentTemplates();
  if (!set) {
    if (auto st = ReloadTemplates(); !st) return std::unexpected(st.error());
    set = currentTemplates();
  }
  return set;
}

// What renderHTML adds to every page: the locale and its switcher, the site name, the logo and
// the embeds.
void completePage(TemplateData& page, const Config* config) {
  if (page["Locale"].asString().empty()) page["Locale"] = CurrentLocale();
  page["HTMLLang"] = HTMLLangAttr(page["Locale"].asString());
  fillLocaleSwitcher(page);
  if (utf8::trimSpace(page["SiteName"].asString()).empty()) page["SiteName"] = AppSiteName(config);
  ApplyLogoToTemplate(page, config);
  ApplySiteEmbedToTemplate(page);
}

void writePage(http::Response& res, Result<std::string> body, int status) {
  if (!body) {
    logf("[render] %s", body.error().message.c_str());
    // structure-allow(server-error): a template that cannot be rendered cannot render the error page either
    res.error(500, "template error");
    return;
  }
  res.setHeader("Cache-Control", "private, no-cache");
  res.setHeader("Vary", "Cookie");
  res.write(status, "text/html; charset=utf-8", std::move(*body));
}

}  // namespace

Result<std::string> Render(std::string_view name, TemplateData page, const Config* config) {
  auto set = templatesFor(config);
  if (!set) return std::unexpected(set.error());
  fillRenderDefaults(page, config);
  return (*set)->execute(name, Value(std::move(page)));
}

void renderHTML(const http::Request& req, http::Response& res, std::string_view name, TemplateData page, int status) {
  const Config* config = renderConfig(req);
  completePage(page, config);
  writePage(res, Render(name, std::move(page), config), status);
}

Result<std::shared_ptr<const PartedPage>> renderParted(const http::Request& req, std::string_view name,
                                                       TemplateData page) {
  // structure-allow(context-read-back): the page holds the configuration snapshot it was rendered under
  const RequestContext* context = requestContext(req);
  std::shared_ptr<const Config> config = context ? context->config() : nullptr;
  completePage(page, config.get());
  auto set = templatesFor(config.get());
  if (!set) return std::unexpected(set.error());
  fillRenderDefaults(page, config.get());
  auto render = (*set)->executeParted(name, Value(std::move(page)));
  if (!render) return std::unexpected(render.error());
  return std::make_shared<const PartedPage>(PartedPage{*set, std::move(config), std::move(*render)});
}

void writeParted(http::Response& res, const PartedPage& page, const Map& viewer) {
  writePage(res, page.render.fill(viewer), 200);
}

void renderNotFound(const http::Request& req, http::Response& res) {
  TemplateData page =
      baseTemplateData(req, T("page_404_title"), "404", Map{{"ShowAdminBack", req.path.starts_with("/admin")}});
  page["Keywords"] = T("page_404_keywords");
  page["Description"] = T("page_404_description");
  page["ErrorPath"] = req.path;
  renderHTML(req, res, "public/404.html", std::move(page), 404);
}

void renderForbidden(const http::Request& req, http::Response& res) {
  TemplateData page = baseTemplateData(req, T("page_403_title"), "403", Map{{"Forbidden", true}});
  renderHTML(req, res, "public/404.html", std::move(page), 403);
}

}  // namespace vt::core
