#pragma once
#include <string>

#include "platform/http/router.h"

namespace vt {

// The static trees of both run modes; an empty root serves the relative directories.
Status registerStaticRoutes(http::Router& router, const std::string& projectRoot);

}  // namespace vt
