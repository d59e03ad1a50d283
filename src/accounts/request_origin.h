#pragma once
#include <string>

#include "core/config/config.h"
#include "platform/http/request.h"

namespace vt::accounts {

// Scheme, "://" and host of the site as the visitor addressed it; forwarding headers count only
// when the deployment trusts its proxy, and http becomes https when admin.site_url is https on
// the same host name. Empty when the request names no host.
std::string absoluteOrigin(const http::Request& req, const core::Config& config);

}  // namespace vt::accounts
