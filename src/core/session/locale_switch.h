#pragma once
#include "platform/http/handler.h"

namespace vt::core {

// POST /api/locale/switch with {"locale": code, "surface": "admin"|"public"}: stores the chosen
// locale in the surface's cookie and answers in the new locale.
void HandleAPILocaleSwitch(http::Request& req, http::Response& res);

}  // namespace vt::core
