#pragma once
// Every value a posted form or JSON body hands a handler is text it may store, so it must be
// valid UTF-8 without a NUL byte (a NUL cuts the text short in C strings, invalid bytes break
// pages and JSON replies). Checked once in the contract layer for every route.
#include "platform/base/error.h"
#include "platform/http/request.h"

namespace vt::core {

// For a request that changes state: the values of a URL-encoded form and the text fields of a
// multipart form (query values included, as handlers read them with the form), and every key and
// string of a JSON body (its bytes as sent, its strings as decoded). A body that is no JSON at all
// is left to its handler. Refused as InvalidInput "error_posted_text_invalid".
[[nodiscard]] Status checkPostedText(const http::Request& req);

}  // namespace vt::core
