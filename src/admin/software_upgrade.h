#pragma once
// The software-upgrade screen and its JSON routes: the update package download, the package
// files of the project root, and the pending schema migrations.
#include <filesystem>

#include "core/route/route_handler.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

void HandleAdminSoftwareUpgrade(http::Request& req, http::Response& res);
void HandleAdminOTADownload(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAdminOTADownloadCancel(http::Request& req, http::Response& res);
void HandleAdminOTADownloadDismiss(http::Request& req, http::Response& res);
void HandleAdminOTADownloadStatus(http::Request& req, http::Response& res);
void HandleAdminOTAList(http::Request& req, http::Response& res);
void HandleAdminOTAVerify(http::Request& req, http::Response& res);
void HandleAdminOTADelete(http::Request& req, http::Response& res);
// The schema routes read the migration files and the install lock under the project root, and
// work on the database of the route's context.
core::MemberHandler adminSchemaStatusHandler(std::filesystem::path projectRoot);
core::MemberHandler adminSchemaMigrateHandler(std::filesystem::path projectRoot);

}  // namespace vt::admin
