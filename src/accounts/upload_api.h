#pragma once
// The direct-upload endpoints: a presigned PUT for the browser, its completion once the object
// is stored, and the owner's removal of an upload.
#include "platform/http/handler.h"

namespace vt::accounts {

inline constexpr std::size_t kUploadBodyLimit = 16384;

// POST /api/upload/presign
void HandleAPIUploadPresign(http::Request& req, http::Response& res);
// POST /api/upload/complete
void HandleAPIUploadComplete(http::Request& req, http::Response& res);
// POST /api/upload/delete
void HandleAPIUploadDelete(http::Request& req, http::Response& res);

}  // namespace vt::accounts
