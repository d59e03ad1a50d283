#pragma once
// The member's ticket list as its handler builds it, and its template values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/view/list_pager.h"
#include "platform/base/value.h"
#include "stores/tickets/ticket_record.h"

namespace vt::helpdesk {

struct UserTicketsPageView {
  std::vector<stores::TicketListEntry> rows;  // shown as the store reads them
  std::string filterStatus, filterCategory;
  std::optional<int64_t> unreadCount;  // none: the desk's tables were never created
  core::UserCenterPager pager;
};

// Rows as the member's list shows them, the filters, the unread count and the pager; without
// the desk's tables the tip instead of a count.
Map userTicketsPageData(const UserTicketsPageView& view);

}  // namespace vt::helpdesk
