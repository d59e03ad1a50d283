#pragma once
#include <functional>

#include "platform/http/handler.h"

namespace vt::core {

// While the site is not installed, sends every request except the install wizard and the
// static trees to "/install" (503 JSON under /api/). isInstalled is asked on every request,
// so creating or deleting the lock takes effect at once.
http::Handler installCheckMiddleware(http::Handler next, std::function<bool()> isInstalled);

}  // namespace vt::core
