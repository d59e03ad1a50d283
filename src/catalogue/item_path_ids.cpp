/*
 * Gets an item id out of the request path without touching the database, so a positive result does
 * not say that the item exists or is published.
 */
#include "catalogue/item_path_ids.h"

#include "core/refs/public_ref.h"
#include "db/convert.h"
#include "platform/base/utf8.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::core;

int64_t itemIDFromRefPath(const http::Request& req, const RouteContext& ctx) {
  auto id = decodePublicRef(RefKind::Item, utf8::trimmedCopy(req.pathValue("ref")), ctx.refSecret());
  return id && *id > 0 ? *id : 0;
}

int64_t itemIDFromNumericPath(const http::Request& req) { return parseInt64Clamped(req.pathValue("id")); }

}  // namespace vt::catalogue
