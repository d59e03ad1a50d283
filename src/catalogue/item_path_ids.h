#pragma once
// The item id a catalogue route names: a public reference in /soft/{ref}... routes, a decimal
// id in /item/{id}... routes.
#include <cstdint>

#include "core/route/route_context.h"
#include "platform/http/request.h"

namespace vt::catalogue {

// The decoded {ref}; 0 when it does not decode to a positive id.
int64_t itemIDFromRefPath(const http::Request& req, const core::RouteContext& ctx);
// The {id} read as a decimal integer; 0 or less when it is not one.
int64_t itemIDFromNumericPath(const http::Request& req);

}  // namespace vt::catalogue
