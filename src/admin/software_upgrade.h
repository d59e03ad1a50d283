#pragma once
// The software-upgrade screen and its JSON routes: the update package download, the package
// files of the project root, and the pending schema migrations.
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

void HandleAdminSoftwareUpgrade(http::Request& req, http::Response& res);
void HandleAdminOTADownload(http::Request& req, http::Response& res);
void HandleAdminOTADownloadCancel(http::Request& req, http::Response& res);
void HandleAdminOTADownloadDismiss(http::Request& req, http::Response& res);
void HandleAdminOTADownloadStatus(http::Request& req, http::Response& res);
void HandleAdminOTAList(http::Request& req, http::Response& res);
void HandleAdminOTAVerify(http::Request& req, http::Response& res);
void HandleAdminOTADelete(http::Request& req, http::Response& res);
void HandleAdminSchemaStatus(http::Request& req, http::Response& res);
void HandleAdminSchemaMigrate(http::Request& req, http::Response& res);

}  // namespace vt::admin
