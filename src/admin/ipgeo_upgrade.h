#pragma once
// The IP-database screen and its JSON routes: installed files, the hub's packages, one
// background download-and-install job.
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

void HandleAdminIPGeoUpgrade(http::Request& req, http::Response& res);
void HandleAdminIPGeoStatus(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAdminIPGeoCheck(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAdminIPGeoDownload(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAdminIPGeoDownloadStatus(http::Request& req, http::Response& res);
void HandleAdminIPGeoDownloadDismiss(http::Request& req, http::Response& res);

}  // namespace vt::admin
