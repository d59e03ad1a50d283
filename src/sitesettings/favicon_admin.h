#pragma once
// The back-office favicon actions; /favicon.ico itself is served by the page chrome.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::sitesettings {

inline constexpr std::size_t kFaviconUploadBodyCap = 196608;  // 192 KiB

// POST /api/admin/favicon: the file in "favicon" (or "favicon_file") becomes the site favicon.
void HandleAdminFaviconUpload(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// POST /api/admin/favicon/clear: back to the fallback favicon.
void HandleAdminFaviconClear(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::sitesettings
