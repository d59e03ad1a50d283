/*
 * Runs the back-office editor for the public pages, showing the screen on one route and carrying
 * out its forms on the other. Both start by reducing the request to a page and a content language,
 * which then steer what is loaded, written and linked back to. A posted action yields a status
 * with an outcome; success becomes a redirect or a JSON reply, and a refusal becomes JSON or the
 * screen again with the message. After a redirect, a flag in the query tells the screen which
 * success message to show.
 */
#include "sitepages/site_pages_screen.h"

#include <charconv>
#include <optional>

#include "core/chrome/compliance_store.h"
#include "core/chrome/footer_nav_store.h"
#include "core/chrome/public_page_stems.h"
#include "core/i18n/catalog.h"
#include "core/i18n/locale_code.h"
#include "core/i18n/translate.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/markdown/markdown.h"
#include "sitepages/custom_pages.h"
#include "sitepages/page_content.h"
#include "sitepages/site_pages_screen_view.h"

namespace vt::sitepages {

using namespace vt::services;
using namespace vt::core;

namespace {

// The query value, or the posted form's when the query leaves it blank.
std::string selectionValue(const http::Request& req, const http::Values* posted, std::string_view name) {
  std::string value = utf8::trimmedCopy(req.query().get(name));
  // Trimming comes first, so a query value of spaces counts as blank and lets the form fill it.
  // The plain screen passes no form, hence the null check.
  if (value.empty() && posted) value = utf8::trimmedCopy(posted->get(name));
  return value;
}

// std::from_chars does not accept a leading plus, so it is removed first. The whole text must be
// consumed: "+20" gives 20, while "20px", an empty text and a number beyond 64 bits give no value.
std::optional<int64_t> parseSignedInt(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The suffix is appended unescaped because it carries its own ampersand and, for some actions, a
// fragment. Pass fixed text only.
std::string backURL(const std::string& page, const std::string& locale, std::string_view suffix) {
  return "/admin/site-pages?page=" + http::queryEscape(page) + "&content_lang=" + http::queryEscape(locale) +
         std::string(suffix);
}

// What a successful action answers: a redirect target for forms and, for AJAX, either the
// message alone or the message with that target.
struct ActionOutcome {
  std::string messageKey;
  std::string back;
  // Matters for AJAX only; a plain form follows the back address whatever this says.
  bool ajaxRedirect = false;
};

struct ActionResult {
  Status status;
  ActionOutcome outcome;
};

// Each branch performs its write while building the result, and the outcome is filled in even when
// the write is refused, so callers must check the status before using it.
ActionResult runAction(const http::Request& req, const AdminSitePageSelection& sel) {
  const http::Values& form = req.form();
  const std::string action = utf8::trimmedCopy(form.get("action"));
  if (action == "reset") {
    return {DeletePublicPageOverlay(sel.locale, sel.page),
            {"admin.site_pages.flash_reset", backURL(sel.page, sel.locale, "&reset=1"), true}};
  }
  if (action == "save_nav") {
    return {SaveSitePagesNav(parseAdminSitePagesNavForm(req)),
            {"admin.site_pages.flash_nav_saved", backURL(sel.page, sel.locale, "&nav_saved=1"), false}};
  }
  if (action == "create_custom") {
    const std::string stem = utf8::trimmedCopy(form.get("custom_stem"));
    // The new page becomes the selected one after the redirect, so the address uses the normalized
    // stem and not the raw input.
    return {CreateCustomPublicPage(stem, utf8::trimmedCopy(form.get("custom_label")), sel.locale),
            {"admin.site_pages.flash_custom_created",
             backURL(normalizeCustomStem(stem), sel.locale, "&custom_created=1#sd-sitepages-public"), true}};
  }
  if (action == "delete_custom") {
    // The form's own page field is read first because the selection replaces a stem it does not
    // know with "terms". The redirect goes to "terms" since the deleted page can no longer be
    // selected.
    std::string stem = utf8::trimmedCopy(form.get("page"));
    if (stem.empty()) stem = sel.page;
    return {DeleteCustomPublicPage(stem),
            {"admin.site_pages.flash_custom_deleted",
             backURL("terms", sel.locale, "&custom_deleted=1#sd-sitepages-public"), true}};
  }
  if (action == "save_compliance") {
    const ComplianceSettings c = ParseComplianceSettingsFromForm(
        form.get("compliance_enabled") == "1", form.get("compliance_gdpr_link"), form.get("compliance_gdpr_title"),
        form.get("compliance_gdpr_body"), form.get("compliance_ccpa_link"), form.get("compliance_ccpa_title"),
        form.get("compliance_ccpa_body"), form.get("compliance_cookie_title"), form.get("compliance_cookie_body"));
    // No locale is passed here: unlike the page texts, these settings are not saved per content
    // language.
    return {SaveComplianceSettings(c.Enabled, c.GDPRLink, c.GDPRTitle, c.GDPRBody, c.CCPALink, c.CCPATitle, c.CCPABody,
                                   c.CookieTitle, c.CookieBody),
            {"admin.site_pages.flash_compliance_saved", backURL(sel.page, sel.locale, "&compliance_saved=1"), false}};
  }
  // An action matching none of the names above, a blank one included, also lands here and saves
  // the page texts. The body is sanitized before it is stored.
  const PageContent values{{"page.title", utf8::trimmedCopy(form.get("field_page_title"))},
                           {"page.body", SanitizePublicPageHTML(form.get("field_page_body")).html},
                           {"page.description", utf8::trimmedCopy(form.get("field_page_description"))},
                           {"page.keywords", utf8::trimmedCopy(form.get("field_page_keywords"))}};
  return {SavePublicPageOverlay(sel.locale, sel.page, &values),
          {"admin.site_pages.flash_saved", backURL(sel.page, sel.locale, "&saved=1"), false}};
}

// The one-shot message a redirect after a successful action carries.
std::string flashFromQuery(const http::Request& req) {
  // The flags must match the suffixes that runAction puts into its back addresses; a renamed flag
  // would silently lose its message. With several flags set, the first in this order wins.
  static constexpr std::pair<std::string_view, std::string_view> kFlags[] = {
      {"saved", "admin.site_pages.flash_saved"},
      {"reset", "admin.site_pages.flash_reset"},
      {"nav_saved", "admin.site_pages.flash_nav_saved"},
      {"compliance_saved", "admin.site_pages.flash_compliance_saved"},
      {"custom_created", "admin.site_pages.flash_custom_created"},
      {"custom_deleted", "admin.site_pages.flash_custom_deleted"},
  };
  for (auto [flag, key] : kFlags) {
    if (req.query().get(flag) == "1") return T(key);
  }
  return "";
}

SitePagesScreenView screenView(const AdminSitePageSelection& sel, std::string flash) {
  SitePagesScreenView view{
      .selection = sel,
      .flash = std::move(flash),
      .compliance = LoadComplianceSettings(),
      .pageValues = EffectivePublicPageContent(sel.locale, sel.page),
      .hasOverlay = PublicPageOverlayConfigured(sel.locale, sel.page),
      .isCustom = IsCustomPublicPageStem(sel.page),
      .locales = SupportedLocales(),
      .stems = AllEditablePublicPageStems(),
      .nav = LoadSitePagesNav(),
  };
  // A built-in page takes its default link text from the translations, so "help" looks up
  // "footer_link_help". A custom page has no such key and uses its stored label, which also names
  // its tab.
  for (const std::string& stem : view.stems) {
    const bool custom = !isBuiltinPublicPageStem(stem);
    if (custom) view.customTabs.push_back({.stem = stem, .label = CustomPublicPageLabel(stem)});
    view.navDefaults.emplace(stem, custom ? CustomPublicPageLabel(stem) : T("footer_link_" + stem));
  }
  return view;
}

void renderScreen(const http::Request& req, http::Response& res, const AdminSitePageSelection& sel, std::string flash) {
  renderHTML(req, res, "admin/site_pages.html",
             baseTemplateData(req, T("admin.site_pages.title"), "admin-site-pages",
                              sitePagesScreenData(screenView(sel, std::move(flash)))));
}

}  // namespace

AdminSitePageSelection parseAdminSitePageQuery(const http::Request& req, const http::Values* posted) {
  AdminSitePageSelection sel;
  sel.page = selectionValue(req, posted, "page");
  // An unknown or blank stem becomes "terms" before anything uses it, so later code can build on
  // an overlay stem.
  if (!IsPublicPageOverlayStem(sel.page)) sel.page = "terms";
  std::string lang = selectionValue(req, posted, "content_lang");
  sel.locale = NormalizeLocale(lang.empty() ? FallbackLocale() : lang);
  // Catches a language that was given but that NormalizeLocale answers with an empty code.
  if (sel.locale.empty()) sel.locale = FallbackLocale();
  return sel;
}

std::string adminSitePagePreviewURL(const std::string& page, const std::string& locale) {
  std::string url = PublicPagePath(page);
  if (!utf8::trimSpace(locale).empty()) url += "?vt_locale=" + http::queryEscape(locale);
  return url;
}

std::vector<SitePageNavItem> parseAdminSitePagesNavForm(const http::Request& req) {
  const http::Values& form = req.form();
  std::vector<SitePageNavItem> items;
  int64_t position = 0;
  // Walks the known pages rather than the posted fields, so fields for other stems are ignored,
  // and a page whose enabled field is absent comes out disabled.
  for (const std::string& stem : AllEditablePublicPageStems()) {
    // Counted for each page, including those with a sort value of their own: without a readable
    // number the third page gets 30.
    ++position;
    items.push_back({.Stem = stem,
                     .Enabled = form.get("nav_enabled_" + stem) == "1",
                     .Label = utf8::trimmedCopy(form.get("nav_label_" + stem)),
                     .URL = utf8::trimmedCopy(form.get("nav_url_" + stem)),
                     .Sort = parseSignedInt(utf8::trimmedCopy(form.get("nav_sort_" + stem))).value_or(10 * position)});
  }
  return items;
}

void adminSitePages(http::Request& req, http::Response& res, const MemberContext&) {
  renderScreen(req, res, parseAdminSitePageQuery(req), flashFromQuery(req));
}

void adminSitePagesSave(http::Request& req, http::Response& res, const MemberContext&) {
  const AdminSitePageSelection sel = parseAdminSitePageQuery(req, &req.form());
  const bool ajax = adminIsAjax(req);
  ActionResult result = runAction(req, sel);
  if (result.status) {
    const std::string message = T(result.outcome.messageKey);
    // Status 303 makes the browser fetch the screen with GET, so reloading it does not post the
    // form again.
    if (!ajax) return res.redirect(req, result.outcome.back, 303);
    if (result.outcome.ajaxRedirect) return jsonMsgRedirect(res, true, message, result.outcome.back);
    return jsonMsg(res, 200, true, message);
  }
  // A refusal also answers 200 for AJAX; the false flag in the JSON marks the failure, not the
  // HTTP status.
  if (ajax) return jsonMsg(res, 200, false, result.status.error().message);
  renderScreen(req, res, sel, result.status.error().message);
}

}  // namespace vt::sitepages
