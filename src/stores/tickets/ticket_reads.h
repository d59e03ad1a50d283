#pragma once
// Reads of tickets and their conversations for the member's pages, the staff desk and the counters.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "stores/shared/recent_rows.h"
#include "stores/tickets/ticket_record.h"

namespace vt::stores {

// The ticket only when userID owns it.
[[nodiscard]] Result<std::optional<TicketRecord>> findMemberTicket(db::SqlRunner& db, int64_t ticketID, int64_t userID);
[[nodiscard]] Result<std::optional<OwnedTicket>> findTicket(db::SqlRunner& db, int64_t ticketID);
[[nodiscard]] Result<bool> ticketExists(db::SqlRunner& db, int64_t ticketID);

// The member's tickets under the filter, newest first; unreadReplies counts the staff's.
[[nodiscard]] Result<int64_t> countMemberTickets(db::SqlRunner& db, int64_t userID, const TicketFilter& filter);
[[nodiscard]] Result<std::vector<TicketListEntry>> listMemberTickets(db::SqlRunner& db, int64_t userID,
                                                                     const TicketFilter& filter, int64_t page,
                                                                     int64_t pageSize);

// The staff desk: keyword (matched with LIKE as given) in number, title, message or owner name;
// the most urgent first, then the newest; unreadReplies counts the member's.
struct DeskTicketQuery {
  std::string keyword;
  TicketFilter filter;
};
[[nodiscard]] Result<int64_t> countDeskTickets(db::SqlRunner& db, const DeskTicketQuery& query);
[[nodiscard]] Result<std::vector<TicketListEntry>> listDeskTickets(db::SqlRunner& db, const DeskTicketQuery& query,
                                                                   int64_t page, int64_t pageSize);

// The conversation in the order it was written.
[[nodiscard]] Result<std::vector<TicketReplyRecord>> listTicketReplies(db::SqlRunner& db, int64_t ticketID);

// Staff replies the member has not read: on one ticket, and on all of the member's tickets that
// are not closed.
[[nodiscard]] Result<int64_t> countUnreadStaffReplies(db::SqlRunner& db, int64_t ticketID);
[[nodiscard]] Result<int64_t> countMemberUnreadStaffReplies(db::SqlRunner& db, int64_t userID);
// Member replies the staff has not read, on tickets that are not closed.
[[nodiscard]] Result<int64_t> countUnreadMemberReplies(db::SqlRunner& db);

[[nodiscard]] Result<int64_t> countPendingTickets(db::SqlRunner& db);
// Pending or in process.
[[nodiscard]] Result<int64_t> countOpenTickets(db::SqlRunner& db);
// Created in [from, to).
[[nodiscard]] Result<int64_t> countTicketsCreatedBetween(db::SqlRunner& db, int64_t from, int64_t to);

// The member's tickets of the last day, in every status.
[[nodiscard]] Result<RecentRowCounts> countRecentMemberTickets(db::SqlRunner& db, int64_t userID, int64_t now,
                                                               int64_t intervalSeconds);

}  // namespace vt::stores
