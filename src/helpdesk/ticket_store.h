#pragma once
// Queries over vt_tickets and vt_ticket_replies shared by the member's side and the staff desk.
#include <cstdint>
#include <string>

#include "db/sql_runner.h"
#include "platform/base/value.h"

namespace vt {

// Staff replies still unread on the member's tickets that are not closed; 0 on failure.
int64_t apiUserTicketUnreadCount(SqlRunner& db, int64_t userID);
// Member replies still unread on tickets that are not closed; 0 on failure.
int64_t apiAdminTicketUnreadUserReplies(SqlRunner& db);
// Tickets in status 1; 0 on failure.
int64_t apiAdminTicketPendingCount(SqlRunner& db);

// A member's creation refused by the limits: "interval", "hourly", "daily"; empty when allowed.
using ticketCreateRateReason = std::string;
ticketCreateRateReason ticketCreateRateLimited(SqlRunner& db, int64_t userID, int64_t now);
std::string ticketCreateRateLimitMessage(const ticketCreateRateReason& reason);

// Adds "category" (trimmed), "category_text", "status", "status_text", "status_class",
// "priority", "priority_text" and "priority_class" from a ticket row, as every list and detail shows them.
void addTicketLabels(Map& out, const Row& ticket);

// A ticket row with "reply_count" and "admin_unread_replies" as the member's list shows it.
Map apiUserTicketFormatListRow(const Row& row);

// A list filter from the query: the status when it reads as 1 to 4, the category when it is one
// of the four; 0 and empty otherwise.
struct TicketFilter {
  int64_t status = 0;
  std::string category;
};
TicketFilter ticketFilterFrom(std::string_view status, std::string_view category);

// " AND ..." conditions on the ticket alias t, their values appended to args.
std::string ticketFilterSQL(const TicketFilter& filter, SqlArgs& args);

// The member's tickets under the filter: the count (0 on failure) and one page of list rows.
int64_t countUserTickets(SqlRunner& db, int64_t userID, const TicketFilter& filter);
Result<List> listUserTickets(SqlRunner& db, int64_t userID, const TicketFilter& filter, int64_t page,
                             int64_t pageSize);

}  // namespace vt
