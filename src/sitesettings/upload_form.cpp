/*
 * Holds the steps image uploads share: checking the form, finding the file and wording the
 * refusal.
 */
#include "sitesettings/upload_form.h"

#include "core/web/json_reply.h"
#include "platform/http/media_type.h"

namespace vt::sitesettings {

using namespace vt::core;

bool uploadFormReadable(const http::Request& req, std::size_t bodyCap) {
  // The size comes first, so an oversized body is refused whatever its type.
  if (req.body.size() > bodyCap) return false;
  const http::MediaType type = http::parseMediaType(req.header("Content-Type"));
  return type.type == "multipart/form-data" && !type.param("boundary").empty();
}

const http::UploadedFile* uploadedFile(const http::Request& req, std::string_view field) {
  for (const http::UploadedFile& file : req.files()) {
    // Points at the request's own entry, not a copy, so the result must not outlive the request.
    if (file.field == field) return &file;
  }
  return nullptr;
}

void refuseUpload(http::Response& res, int status, std::string message) {
  writeJSON(res, status, ErrorResponse{.errorCode = status, .message = std::move(message)});
}

}  // namespace vt::sitesettings
