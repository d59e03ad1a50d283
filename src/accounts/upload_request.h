#pragma once
// The steps every upload endpoint starts with.
#include <optional>

#include "core/session/request_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::accounts {

// The request context of a POST by a signed-in user (its user() is set); otherwise the refusal
// (405 "method", 401 "please_login" or the missing context's 500) has been written and null is
// returned.
const core::RequestContext* uploadCaller(const http::Request& req, http::Response& res);

// The message reply with a translated key.
void uploadRefuse(http::Response& res, int status, std::string_view messageKey);

}  // namespace vt::accounts
