#pragma once
// The replies every upload endpoint refuses or fails with.
#include <string_view>

#include "platform/base/error.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::accounts {

// A refusal for the request's sake (4xx): the message reply with a translated key.
void uploadRefuse(http::Response& res, int status, std::string_view messageKey);
// A failure of the site or of the object store, answered by the error mapper with the text of
// `shownKey` (BadGateway: the store failed; Unavailable: it is not set up; Internal: ours).
void uploadFailure(const http::Request& req, http::Response& res, ErrorKind kind, std::string_view shownKey);
// The same for a failure that came of another, which goes on with it: a database that was busy or
// out is still answered so.
void uploadFailure(const http::Request& req, http::Response& res, const Error& cause, ErrorKind kind,
                   std::string_view shownKey);

}  // namespace vt::accounts
