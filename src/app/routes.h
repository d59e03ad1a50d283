#pragma once
#include "platform/http/router.h"

namespace vt {

// Every route of the installed site.
Status RegisterRoutes(http::Router& router);
// The install wizard's routes, registered in both run modes.
Status registerInstallRoutes(http::Router& router);

}  // namespace vt
