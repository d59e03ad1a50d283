#pragma once
#include "core/config/config.h"
#include "core/session/security_headers.h"

namespace vt::services {

// The origins of the cached storage settings that the page policy must add: the bucket's API
// origin for uploads, the public base's origin for stored images and videos. Origins over https
// are left out (the policy admits https already), and nothing is added while storage is not
// configured.
core::StorePolicyOrigins storePolicyOrigins();

}  // namespace vt::services
