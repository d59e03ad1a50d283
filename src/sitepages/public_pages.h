#pragma once
// The public information pages: the five built-in pages, the custom pages at /{stem} and the two
// old addresses that now redirect.
#include "platform/http/handler.h"

namespace vt::sitepages {

// GET /help, /terms, /privacy, /contact, /about (and custom pages handed on); others 405.
void HandlePublicSitePage(http::Request& req, http::Response& res);
// GET /{stem}: a custom page, else the not-found page.
void HandlePublicCustomSitePage(http::Request& req, http::Response& res);
// GET /page/terms and /page/privacy: 302 to the page.
void HandlePageTermsRedirect(http::Request& req, http::Response& res);
void HandlePagePrivacyRedirect(http::Request& req, http::Response& res);

}  // namespace vt::sitepages
