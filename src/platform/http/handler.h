#pragma once
#include <functional>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::http {

using Handler = std::function<void(Request&, Response&)>;
using Middleware = std::function<Handler(Handler)>;

}  // namespace vt::http
