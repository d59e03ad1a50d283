#pragma once
// The /api/tags/published-counts endpoint that page scripts ask how many published items carry
// each of a list of tags.
#include "platform/http/handler.h"

namespace vt::catalogue {

// GET and POST: `tags`, a comma-separated list (a non-blank form value of a POST wins over the
// query), answered as items of key, label and count in request order.
void HandleAPITagsPublishedCounts(http::Request& req, http::Response& res);

}  // namespace vt::catalogue
