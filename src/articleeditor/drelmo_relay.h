#pragma once
// The relay through which the editor's script uploads article images and attachments to the file
// host: settings probe, upload start, chunk and merge. The host's key never leaves the server.
#include <cstdint>

#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::articleeditor {

// The chunk route's body cap: a chunk of the default file-host limit (32 MiB) with room for its
// multipart wrapping. The handler itself refuses chunks over the configured limit.
inline constexpr uint64_t kRelayChunkBodyCap = (uint64_t{32} << 20) + (uint64_t{1} << 20);

void HandleAPIArticleDrelmoConfig(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAPIArticleDrelmoInit(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAPIArticleDrelmoChunk(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAPIArticleDrelmoMerge(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::articleeditor
