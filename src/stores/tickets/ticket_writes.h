#pragma once
// Writes of tickets and their conversations. Status moves that depend on the current status
// name it in the WHERE clause, so a concurrent change is never overwritten.
#include <cstdint>
#include <string_view>

#include "db/sql_runner.h"
#include "stores/tickets/ticket_record.h"

namespace vt::stores {

// The ticket's number, owner, texts and priority as a pending ticket created and changed at
// createdAt; its id.
[[nodiscard]] Result<int64_t> insertTicket(db::SqlRunner& db, const TicketRecord& ticket);

// An unread message of the member or of the staff; its id.
[[nodiscard]] Result<int64_t> insertTicketReply(db::SqlRunner& db, int64_t ticketID, int64_t userID,
                                                std::string_view content, bool fromStaff, int64_t now);
// The ticket's last-reply fields and change time set to a message just written.
[[nodiscard]] Result<int64_t> noteTicketReply(db::SqlRunner& db, int64_t ticketID, int64_t userID, int64_t now);

// Marks the unread messages of one side (the staff's when fromStaff) read; the rows changed.
[[nodiscard]] Result<int64_t> markTicketRepliesRead(db::SqlRunner& db, int64_t ticketID, bool fromStaff, int64_t now);
[[nodiscard]] Result<int64_t> touchTicket(db::SqlRunner& db, int64_t ticketID, int64_t now);

// A resolved ticket the member writes to again is in process again.
[[nodiscard]] Result<int64_t> reopenResolvedTicket(db::SqlRunner& db, int64_t ticketID);
// A pending ticket the staff answers is in process and assigned to adminID.
[[nodiscard]] Result<int64_t> claimPendingTicket(db::SqlRunner& db, int64_t ticketID, int64_t adminID);
// The member closes a ticket of theirs that is not closed yet.
[[nodiscard]] Result<int64_t> closeMemberTicket(db::SqlRunner& db, int64_t ticketID, int64_t userID, int64_t now);
// The staff sets any status; "in process" also assigns the ticket to adminID.
[[nodiscard]] Result<int64_t> setTicketStatus(db::SqlRunner& db, int64_t ticketID, TicketStatus status, int64_t adminID,
                                              int64_t now);

}  // namespace vt::stores
