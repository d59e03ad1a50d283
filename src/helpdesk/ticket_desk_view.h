#pragma once
// The staff desk's ticket list as its handler builds it, and its template values.
#include <string>
#include <vector>

#include "helpdesk/desk_pager.h"
#include "platform/base/value.h"
#include "stores/tickets/ticket_record.h"

namespace vt::helpdesk {

struct TicketDeskView {
  std::vector<stores::TicketListEntry> rows;  // shown as the store reads them
  std::string keyword, statusFilter, categoryFilter;
  DeskPager pager;
};

// Each row with its labels, display times and names ("-" for a member or staff member without
// one), the filters and the pager.
Map ticketDeskData(const TicketDeskView& view);

}  // namespace vt::helpdesk
