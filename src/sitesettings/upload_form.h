#pragma once
// The multipart form of the back-office image uploads, with a cap on the whole body.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::sitesettings {

// Whether the body is within the cap and is a multipart form with a boundary.
bool uploadFormReadable(const http::Request& req, std::size_t bodyCap);
// The first uploaded file of the field, if any.
const http::UploadedFile* uploadedFile(const http::Request& req, std::string_view field);
// The refusal of an upload: {"success": false, "error_code": status, "message"}.
void refuseUpload(http::Response& res, int status, std::string message);

}  // namespace vt::sitesettings
