#pragma once
#include <string>
#include <string_view>

#include "platform/http/router.h"

namespace vt {

// The static trees of both run modes; an empty root serves the relative directories.
Status registerStaticRoutes(http::Router& router, const std::string& projectRoot);

// A GET or HEAD of a file those routes serve (by the escaped path): the server runs these on a
// lane of their own, so that files never wait behind pages.
bool isStaticFileRequest(std::string_view method, std::string_view rawPath);

// Sends the static-file requests straight to `files` and everything else to `pages`: a file is the
// same for every visitor, so it takes no locale (and sets no locale cookie), session or database.
http::Handler filesBesidePages(http::Handler files, http::Handler pages);

}  // namespace vt
