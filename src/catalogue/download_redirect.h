#pragma once
// The download routes of an item: after the Referer, sign-in and paid-access checks they answer
// with a redirect to the stored file (a signed storage-worker URL or a presigned GET) or to the
// row's mirror, and log the download. File bytes never pass through the site.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/route/route_context.h"
#include "core/session/session_user.h"
#include "db/sql_runner.h"
#include "platform/http/handler.h"

namespace vt::catalogue {

// GET /item/{id}/download and GET /soft/{ref}/download
void HandleItemDownloadRedirect(http::Request& req, http::Response& res, const core::RouteContext& ctx);
void HandleSoftItemDownloadRedirect(http::Request& req, http::Response& res, const core::RouteContext& ctx);
// GET /page/download-blocked
void HandlePageDownloadBlocked(http::Request& req, http::Response& res);

// False when download_check_referer is on and the click did not come from a page of this host.
bool downloadRefererAllowed(const http::Request& req, db::SqlRunner& db);
// A local path (not "//") or an http(s) URL; "/page/download-blocked" otherwise.
std::string safePublicRedirectTarget(std::string_view target);
// Whether the member holds a paid order of the item; an error when the read fails.
Result<bool> publishedItemHasPaidOrder(db::SqlRunner& db, int64_t userID, int64_t itemID);

// Redirects to the item's own ready file and logs the download, or answers 503 when the store's
// calls are all taken; false when it wrote nothing; an error (nothing written) when reading the
// file or its item's lineage fails.
Result<bool> redirectReadyArchiveDownload(const http::Request& req, http::Response& res, const core::RouteContext& ctx,
                                          int64_t itemID, int64_t fileID);
// Redirects to a ready stored file without logging (the back office's audit download checks
// ownership itself), or answers 503 when the store's calls are all taken; false when it wrote
// nothing (a failed read of the file's row is logged).
bool redirectArchiveFileByID(const http::Request& req, http::Response& res, const core::RouteContext& ctx,
                             int64_t fileID);
// The log row (a guest's under the client's key) and the item's download counter; a failure never
// stops the download (the counter's is logged).
void recordDownload(db::SqlRunner& db, int64_t itemID, const std::optional<core::SessionUser>& user,
                    const std::string& clientKey);
// recordDownload once the redirect in `res` is served (http::Response::whenServed): a download
// answered with an error, or turned into one by a later step, is neither logged nor counted.
void recordDownloadWhenServed(const http::Request& req, http::Response& res, const core::RouteContext& ctx,
                              int64_t itemID);

}  // namespace vt::catalogue
