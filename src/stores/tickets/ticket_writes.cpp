/*
 * Writes tickets and the messages under them, one prepared statement per call, and hands back what
 * the runner reports. A reply takes several calls: the message row goes in first, then the
 * ticket's last-reply fields are set, and a status move may follow. Nothing here opens a
 * transaction, so callers group the steps themselves.
 */
#include "stores/tickets/ticket_writes.h"

namespace vt::stores {

using namespace vt::db;

// Status is the literal 1 (pending), so the record's own status, adminID, lastReplyAt and
// updatedAt are ignored; createdAt fills both time columns.
Result<int64_t> insertTicket(SqlRunner& db, const TicketRecord& ticket) {
  return db.InsertPrepared(
      "INSERT INTO vt_tickets (ticket_no, user_id, category, title, content, status, priority, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?)",
      {ticket.ticketNo, ticket.userID, ticket.category, ticket.title, ticket.content,
       static_cast<int64_t>(ticket.priority), ticket.createdAt, ticket.createdAt});
}

Result<int64_t> insertTicketReply(SqlRunner& db, int64_t ticketID, int64_t userID, std::string_view content,
                                  bool fromStaff, int64_t now) {
  return db.InsertPrepared(
      "INSERT INTO vt_ticket_replies (ticket_id, user_id, content, is_admin, is_read, created_at) "
      "VALUES (?, ?, ?, ?, 0, ?)",
      {ticketID, userID, std::string(content), fromStaff ? 1 : 0, now});
}

Result<int64_t> noteTicketReply(SqlRunner& db, int64_t ticketID, int64_t userID, int64_t now) {
  return db.UpdatePrepared(
      "UPDATE vt_tickets SET last_reply_at = ?, last_reply_user_id = ?, updated_at = ? WHERE id = ?",
      {now, userID, now, ticketID});
}

// fromStaff names the authors, not the reader: a member opening the ticket passes true. The
// is_read = 0 condition keeps the first read_at on a second visit, which then changes 0 rows.
Result<int64_t> markTicketRepliesRead(SqlRunner& db, int64_t ticketID, bool fromStaff, int64_t now) {
  return db.UpdatePrepared(
      "UPDATE vt_ticket_replies SET is_read = 1, read_at = ? WHERE ticket_id = ? AND is_admin = ? AND is_read = 0",
      {now, ticketID, fromStaff ? 1 : 0});
}

Result<int64_t> touchTicket(SqlRunner& db, int64_t ticketID, int64_t now) {
  return db.UpdatePrepared("UPDATE vt_tickets SET updated_at = ? WHERE id = ?", {now, ticketID});
}

Result<int64_t> reopenResolvedTicket(SqlRunner& db, int64_t ticketID) {
  return db.UpdatePrepared("UPDATE vt_tickets SET status = 2 WHERE id = ? AND status = 3", {ticketID});
}

// When two staff members answer at once, the first update moves 1 to 2 and the second matches
// nothing, so the first adminID stays.
Result<int64_t> claimPendingTicket(SqlRunner& db, int64_t ticketID, int64_t adminID) {
  return db.UpdatePrepared("UPDATE vt_tickets SET status = 2, admin_id = ? WHERE id = ? AND status = 1",
                           {adminID, ticketID});
}

// Ownership is tested inside the update; 0 rows means absent, someone else's or already closed.
Result<int64_t> closeMemberTicket(SqlRunner& db, int64_t ticketID, int64_t userID, int64_t now) {
  return db.UpdatePrepared(
      "UPDATE vt_tickets SET status = 4, updated_at = ? WHERE id = ? AND user_id = ? AND status <> 4",
      {now, ticketID, userID});
}

// Unlike the conditional moves above, this one ignores the current status, so it can also bring
// back a closed ticket.
Result<int64_t> setTicketStatus(SqlRunner& db, int64_t ticketID, TicketStatus status, int64_t adminID, int64_t now) {
  if (status == TicketStatus::Processing) {
    return db.UpdatePrepared("UPDATE vt_tickets SET status = 2, admin_id = ?, updated_at = ? WHERE id = ?",
                             {adminID, now, ticketID});
  }
  // adminID is unused here, so the earlier assignee stays on the ticket.
  return db.UpdatePrepared("UPDATE vt_tickets SET status = ?, updated_at = ? WHERE id = ?",
                           {static_cast<int64_t>(status), now, ticketID});
}

}  // namespace vt::stores
