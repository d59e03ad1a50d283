#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/view/page_data.h"
#include "platform/base/error.h"
#include "platform/http/response.h"
#include "platform/tmpl/set.h"

namespace vt::core {

// Fills the render-time defaults and executes the page template into memory; with config's debug
// switch on, the templates are read again first.
Result<std::string> Render(std::string_view name, TemplateData page, const Config* config);
// Completes (the locale switcher and the logo included), renders and writes a page with the
// configuration of req's context (none without a context: the stock texts and logo, no template
// reload); a failure answers 500 "template error"
// and sends nothing of the page.
void renderHTML(const http::Request& req, http::Response& res, std::string_view name, TemplateData page,
                int status = 200);
// A page rendered as renderHTML would render it, but once for every member: the calls of its
// viewer parts are left to fill in per member (platform/tmpl/viewer_parts.h); it holds the
// templates and the configuration snapshot it was made with.
struct PartedPage {
  std::shared_ptr<const tmpl::Set> templates;
  std::shared_ptr<const Config> config;
  tmpl::PartedRender render;
};
Result<std::shared_ptr<const PartedPage>> renderParted(const http::Request& req, std::string_view name,
                                                       TemplateData page);
// Writes the page filled in with one viewer's values as renderHTML writes a page; a part that
// fails answers 500 "template error" as a failed render does.
void writeParted(http::Response& res, const PartedPage& page, const Map& viewer);

// The site's one not-found page, with status 404.
void renderNotFound(const http::Request& req, http::Response& res);
// The same page, saying that the signed-in account may not open what it asked for (status 403).
void renderForbidden(const http::Request& req, http::Response& res);

}  // namespace vt::core
