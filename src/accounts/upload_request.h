#pragma once
// The reply every upload endpoint refuses with.
#include <string_view>

#include "platform/http/response.h"

namespace vt::accounts {

// The message reply with a translated key.
void uploadRefuse(http::Response& res, int status, std::string_view messageKey);

}  // namespace vt::accounts
