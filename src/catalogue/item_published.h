#pragma once
// The check that a JSON endpoint about an item runs first.
#include <cstdint>
#include <optional>

#include "core/session/session_user.h"
#include "db/sql_runner.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "stores/items/item_record.h"

namespace vt::catalogue {

// True when the item is published; otherwise answers 404 "item_not_found", or passes a failed read
// to respondError, and returns false.
bool requirePublishedItemJSON(const http::Request& req, http::Response& res, db::SqlRunner& db, int64_t itemID);

// The item a visitor may see: the published item, or for an administrator an item in any other
// status, flagged as a preview.
struct ViewableItem {
  stores::ItemRecord item;
  bool adminPreview = false;
};
Result<std::optional<ViewableItem>> viewableItem(db::SqlRunner& db, const std::optional<core::SessionUser>& viewer,
                                                 int64_t itemID);

}  // namespace vt::catalogue
