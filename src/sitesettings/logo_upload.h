#pragma once
#include "platform/http/handler.h"

namespace vt::sitesettings {

inline constexpr std::size_t kLogoUploadBodyCap = 2098176;  // 2 MiB of image plus the form around it
inline constexpr std::size_t kLogoMaxBytes = 2097152;

// POST /api/admin/logo-upload: stores an image for the site ("surface" anything but "user") or the
// user panel under a new name and answers its URL; the settings still name the old file until the
// settings form is saved, which removes the files no longer used.
void HandleAdminLogoUpload(http::Request& req, http::Response& res);

}  // namespace vt::sitesettings
