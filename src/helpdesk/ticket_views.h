#pragma once
// Tickets as the member's side and the staff desk show them, the list filter from a query, and
// the member's creation limits.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "helpdesk/rate_window.h"
#include "platform/base/value.h"
#include "stores/tickets/ticket_record.h"

namespace vt::helpdesk {

// A member's creation refused by the limits (reason "interval", "hourly", "daily"); an empty
// reason when allowed.
Result<RateRefusal> ticketCreateRateLimited(db::SqlRunner& db, int64_t userID, int64_t now);
std::string ticketCreateRateLimitMessage(std::string_view reason);

// Adds "category" (trimmed), "category_text", "status", "status_text", "status_class",
// "priority", "priority_text" and "priority_class", as every list and detail shows them.
void addTicketLabels(Map& out, const stores::TicketRecord& ticket);

// The trimmed name of a member or staff member on the desk, or "-" for none.
std::string nameOrDash(std::string_view name);

// A ticket of the member's list with "reply_count" and "has_new_reply".
Map apiUserTicketFormatListRow(const stores::TicketListEntry& entry);

// A list filter from the query: the status when it reads as 1 to 4, the category when it is one
// of the four; 0 and empty otherwise.
stores::TicketFilter ticketFilterFrom(std::string_view status, std::string_view category);

// Whether the other side wrote something the viewer has not read, on a ticket still open.
bool ticketHasNewReply(stores::TicketStatus status, int64_t unreadReplies);

}  // namespace vt::helpdesk
