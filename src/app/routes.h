#pragma once
#include <string>

#include "platform/http/router.h"

namespace vt {

// Every route of the installed site; the project root holds the schema migrations and the install
// lock.
Status RegisterRoutes(http::Router& router, const std::string& projectRoot);
// The install wizard's routes, registered in both run modes.
Status registerInstallRoutes(http::Router& router);

}  // namespace vt
