#pragma once
// The direct-upload endpoints: a presigned PUT for the browser, its completion once the object
// is stored, and the owner's removal of an upload.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::accounts {

// The largest body the endpoints take (the route refuses a larger one).
inline constexpr std::size_t kUploadBodyLimit = 16384;
// Unfinished uploads one member may hold (within the day the sweep keeps them): a whole item
// form (32 screenshots, a video, 12 archives, a cover) fits.
inline constexpr int64_t kMaxPendingUploadsPerMember = 50;

// POST /api/upload/presign
void HandleAPIUploadPresign(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// POST /api/upload/complete
void HandleAPIUploadComplete(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// POST /api/upload/delete
void HandleAPIUploadDelete(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::accounts
