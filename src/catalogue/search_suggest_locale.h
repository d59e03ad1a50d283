#pragma once
// The locale whose text rows the public content search reads.
#include <string>
#include <string_view>

#include "platform/http/request.h"

namespace vt::catalogue {

// The requested code when it names a language pack, else the request's locale (when a request
// is given), else the fallback locale. Never empty.
std::string resolveAISearchLocale(std::string_view requested, const http::Request* req);

}  // namespace vt::catalogue
