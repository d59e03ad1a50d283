#pragma once
// The back-office editor of the page embeds (the extra head and footer HTML of every page): its
// page, and its JSON endpoint that reads and saves both texts.
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

// The editor page; the texts themselves come through the endpoint.
void adminSiteEmbed(http::Request& req, http::Response& res, const core::MemberContext& ctx);

// GET /api/admin/site-embed: both texts.
void HandleAPISiteEmbedRead(http::Request& req, http::Response& res);
// POST /api/admin/site-embed: {"custom_meta_html", "custom_footer_html"} saved after checking.
void HandleAPISiteEmbedSave(http::Request& req, http::Response& res);
// Any other method on the endpoint: 405 "method not allowed".
void HandleAPISiteEmbedOtherMethod(http::Request& req, http::Response& res);

}  // namespace vt::admin
