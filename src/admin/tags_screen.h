#pragma once
// The back-office tag registry: the list (at most 500 rows) and its actions: create, save with
// rename and re-key, enable, disable, merge, delete, recount, and attach a tag to an item or an
// article. The older per-item tag rows the public counts read follow every re-key, merge, delete
// and item attachment.
#include <string>
#include <vector>

#include "core/route/route_context.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "stores/tags/tag_lists.h"

namespace vt::admin {

inline constexpr int kAdminTagListMax = 500;

// The registry as its handler reads it, with the filters echoed back.
struct TagsScreenView {
  std::vector<stores::TagEntry> tags;
  std::string query, statusFilter;
};

// Rows (a tag without a name shows its key; its status as a label and a badge class), Query,
// StatusFilter, Total and PendingCount (the listed tags waiting for approval).
Map tagsScreenData(const TagsScreenView& view);

// The registry; its forms post the actions to adminTagActions.
void adminTags(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminTagActions(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::admin
