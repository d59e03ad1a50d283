#pragma once
// The relay through which the editor's script uploads article images and attachments to the file
// host: settings probe, upload start, chunk and merge. The host's key never leaves the server.
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt {

void HandleAPIArticleDrelmoConfig(http::Request& req, http::Response& res);
void HandleAPIArticleDrelmoInit(http::Request& req, http::Response& res);
void HandleAPIArticleDrelmoChunk(http::Request& req, http::Response& res);
void HandleAPIArticleDrelmoMerge(http::Request& req, http::Response& res);

}  // namespace vt
