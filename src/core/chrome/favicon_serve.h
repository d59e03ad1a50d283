#pragma once
#include "platform/http/handler.h"

namespace vt::core {

// GET and HEAD /favicon.ico in both run modes: the uploaded favicon, else a favicon.ico beside the
// configuration or in the working directory, else a built-in one-pixel image.
void ServeFavicon(http::Request& req, http::Response& res);

}  // namespace vt::core
