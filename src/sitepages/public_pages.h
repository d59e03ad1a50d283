#pragma once
// The public information pages: the five built-in pages, the custom pages at /{stem} and the two
// old addresses that now redirect.
#include <string>
#include <string_view>

#include "core/route/route_context.h"
#include "core/view/page_data.h"
#include "platform/base/value.h"
#include "platform/http/handler.h"
#include "sitepages/page_content.h"

namespace vt::sitepages {

struct SitePageView {
  std::string stem;
  std::string title;        // the page's title, else its stem
  std::string description;  // the page's description, else its title
  std::string keywords;
  TrustedHtml body;
};

// The page from its texts in the visitor's language: the body cleaned, the privacy page with
// the current compliance sections.
SitePageView sitePageView(std::string_view stem, const PageContent& content);
// The page data over the frame, with the page's own title, description and sharing fields.
core::TemplateData sitePageData(const http::Request& req, const SitePageView& view);

// GET /help, /terms, /privacy, /contact, /about (and custom pages handed on).
void HandlePublicSitePage(http::Request& req, http::Response& res, const core::RouteContext& ctx);
// GET /{stem}: a custom page, else the not-found page. A page refuses HEAD with 405 "method" as
// the literal pages' routes do; an address that is no page answers HEAD with the not-found page.
void HandlePublicCustomSitePage(http::Request& req, http::Response& res, const core::RouteContext& ctx);
// GET /page/terms and /page/privacy: 302 to the page.
void HandlePageTermsRedirect(http::Request& req, http::Response& res);
void HandlePagePrivacyRedirect(http::Request& req, http::Response& res);

}  // namespace vt::sitepages
