#pragma once
// The item page members share: rendered once for every member who is neither the item's owner nor
// an administrator (core/view/kept_member_pages.h), with each member's own values filled in per
// request: their name in the header, their votes on the item and its comments, their favourite and
// whether they follow the author. Sold items, previews, owners and administrators get the page
// built for them alone.
#include <optional>

#include "core/session/session_user.h"
#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "stores/items/item_record.h"

namespace vt::catalogue {

// Whether the viewer is shown the page members share.
bool sharesMemberItemPage(const std::optional<core::SessionUser>& viewer, const stores::ItemRecord& item, bool preview);

// The page data with placeholders for the viewer's own values.
void markItemPageViewer(Map& data);

// The viewer's own values of the item's page, by their placeholders' names.
Result<Map> itemPageViewerValues(db::SqlRunner& db, const stores::ItemRecord& item, const core::SessionUser& viewer);

}  // namespace vt::catalogue
