/*
 * Reads support tickets and their replies for two audiences: the member who owns them and the
 * staff desk. The count and list functions of each audience build their conditions with the same
 * helpers, so a total matches its pages when given the same filter. The helpers return SQL text
 * and append the values to a shared argument list, which means text and arguments must grow in the
 * same order. Unread replies are those written by the other side: staff replies for the member,
 * member replies for the desk. Reading does not mark anything as read.
 */
#include "stores/tickets/ticket_reads.h"

#include "db/convert.h"
#include "stores/shared/row_count.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// The columns carry the prefix t, so a query using this list must alias vt_tickets as t; the
// prefix also keeps id and similar names unambiguous once users are joined.
constexpr const char* kTicketColumns =
    "t.id, t.ticket_no, t.user_id, t.category, t.title, t.content, t.status, t.priority, t.admin_id, "
    "t.last_reply_at, t.created_at, t.updated_at";

// Reads its columns with at(), so the row must come from a query that selects all of
// kTicketColumns. The status and priority numbers are cast without a range check.
TicketRecord ticketFromRow(const Row& row) {
  return TicketRecord{.id = toInt64(row.at("id")),
                      .ticketNo = toString(row.at("ticket_no")),
                      .userID = toInt64(row.at("user_id")),
                      .category = toString(row.at("category")),
                      .title = toString(row.at("title")),
                      .content = toString(row.at("content")),
                      .status = static_cast<TicketStatus>(toInt64(row.at("status"))),
                      .priority = static_cast<TicketPriority>(toInt64(row.at("priority"))),
                      .adminID = toInt64(row.at("admin_id")),
                      .lastReplyAt = toInt64(row.at("last_reply_at")),
                      .createdAt = toInt64(row.at("created_at")),
                      .updatedAt = toInt64(row.at("updated_at"))};
}

// Keeps NULL apart from an empty name; a LEFT JOIN gives NULL when the user row does not exist.
std::optional<std::string> nameOrNone(const Value& v) {
  if (v.isNull()) return std::nullopt;
  return toString(v);
}

// " AND ..." conditions on the ticket alias t, their values appended to args.
std::string filterConditions(const TicketFilter& filter, SqlArgs& args) {
  std::string sql;
  // A status of zero or below means no status filter.
  if (filter.status > 0) {
    sql += " AND t.status = ?";
    args.emplace_back(filter.status);
  }
  if (!filter.category.empty()) {
    sql += " AND t.category = ?";
    args.emplace_back(filter.category);
  }
  return sql;
}

// The desk's WHERE clause; the owner is joined as u.
std::string deskConditions(const DeskTicketQuery& query, SqlArgs& args) {
  std::string sql = " WHERE 1 = 1";
  if (!query.keyword.empty()) {
    // Matches the keyword anywhere in a field: "abc" becomes "%abc%".
    const std::string like = "%" + query.keyword + "%";
    sql += " AND (t.ticket_no LIKE ? OR t.title LIKE ? OR t.content LIKE ? OR u.username LIKE ?)";
    // Four copies, one for each LIKE placeholder above.
    args.insert(args.end(), {like, like, like, like});
  }
  // The keyword values are already in args here, so the filter's values follow them, just as its
  // conditions follow in the text.
  return sql + filterConditions(query.filter, args);
}

// The SQL must select kTicketColumns plus reply_count and unread_replies; the owner and admin
// names are optional.
Result<std::vector<TicketListEntry>> listEntries(SqlRunner& db, const std::string& sql, const SqlArgs& args) {
  auto rows = db.GetAllPrepared(sql, args);
  if (!rows) return std::unexpected(rows.error());
  std::vector<TicketListEntry> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) {
    // The member list selects neither owner_name nor admin_name, so a missing column gives an
    // empty string here, where at() would fail.
    auto text = [&](const char* column) {
      auto it = row.find(column);
      return it == row.end() ? std::string() : toString(it->second);
    };
    out.push_back(TicketListEntry{.ticket = ticketFromRow(row),
                                  .ownerName = text("owner_name"),
                                  .adminName = text("admin_name"),
                                  .replyCount = toInt64(row.at("reply_count")),
                                  .unreadReplies = toInt64(row.at("unread_replies"))});
  }
  return out;
}

}  // namespace

// The owner is part of the WHERE clause, so another member's ticket gives the same empty result as
// one that does not exist.
Result<std::optional<TicketRecord>> findMemberTicket(SqlRunner& db, int64_t ticketID, int64_t userID) {
  auto row =
      db.GetRowPrepared(std::string("SELECT ") + kTicketColumns + " FROM vt_tickets t WHERE t.id = ? AND t.user_id = ?",
                        {ticketID, userID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return ticketFromRow(**row);
}

Result<std::optional<OwnedTicket>> findTicket(SqlRunner& db, int64_t ticketID) {
  // The LEFT JOIN still returns a ticket whose user row is gone, with no owner name.
  auto row =
      db.GetRowPrepared(std::string("SELECT ") + kTicketColumns +
                            ", u.username AS owner_name FROM vt_tickets t LEFT JOIN vt_users u ON u.id = t.user_id "
                            "WHERE t.id = ?",
                        {ticketID});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return OwnedTicket{ticketFromRow(**row), nameOrNone((**row).at("owner_name"))};
}

Result<bool> ticketExists(SqlRunner& db, int64_t ticketID) {
  auto id = db.GetOnePrepared("SELECT id FROM vt_tickets WHERE id = ?", {ticketID});
  if (!id) return std::unexpected(id.error());
  // A null value stands for no matching row.
  return !id->isNull();
}

Result<int64_t> countMemberTickets(SqlRunner& db, int64_t userID, const TicketFilter& filter) {
  SqlArgs args{userID};
  return countRows(db, "SELECT COUNT(*) FROM vt_tickets t WHERE t.user_id = ?" + filterConditions(filter, args), args);
}

Result<std::vector<TicketListEntry>> listMemberTickets(SqlRunner& db, int64_t userID, const TicketFilter& filter,
                                                       int64_t page, int64_t pageSize) {
  // The reply subqueries take no arguments, so the user id belongs to the first placeholder, ahead
  // of the filter's values.
  SqlArgs args{userID};
  const std::string sql =
      std::string("SELECT ") + kTicketColumns +
      ", (SELECT COUNT(*) FROM vt_ticket_replies r WHERE r.ticket_id = t.id) AS reply_count, "
      "(SELECT COUNT(*) FROM vt_ticket_replies r WHERE r.ticket_id = t.id AND r.is_admin = 1 AND r.is_read = 0) "
      "AS unread_replies FROM vt_tickets t WHERE t.user_id = ?" +
      filterConditions(filter, args) + " ORDER BY t.created_at DESC, t.id DESC LIMIT ? OFFSET ?";
  // Added only after the SQL is built, since filterConditions appends its values there and LIMIT
  // and OFFSET come last in the text.
  args.push_back(pageSize);
  // Pages start at 1: page 3 with 20 per page skips 40 rows, and page 0 would give a negative
  // offset. The id in the ORDER BY keeps tickets created at the same moment in a fixed order
  // across pages.
  args.push_back((page - 1) * pageSize);
  return listEntries(db, sql, args);
}

Result<int64_t> countDeskTickets(SqlRunner& db, const DeskTicketQuery& query) {
  SqlArgs args;
  const std::string where = deskConditions(query, args);
  // The user join is needed even for a count, because the keyword condition tests u.username.
  return countRows(db, "SELECT COUNT(*) FROM vt_tickets t LEFT JOIN vt_users u ON u.id = t.user_id" + where, args);
}

Result<std::vector<TicketListEntry>> listDeskTickets(SqlRunner& db, const DeskTicketQuery& query, int64_t page,
                                                     int64_t pageSize) {
  SqlArgs args;
  const std::string where = deskConditions(query, args);
  args.push_back(pageSize);
  args.push_back((page - 1) * pageSize);
  // The users table is joined twice, as u for the owner and as a for the assigned admin. Both are
  // LEFT JOINs, so a ticket stays in the list without either, and an admin_id of 0 matches no
  // admin. Higher priority numbers come first, then newer tickets.
  return listEntries(
      db,
      std::string("SELECT ") + kTicketColumns +
          ", u.username AS owner_name, a.username AS admin_name, "
          "(SELECT COUNT(*) FROM vt_ticket_replies r WHERE r.ticket_id = t.id) AS reply_count, "
          "(SELECT COUNT(*) FROM vt_ticket_replies r WHERE r.ticket_id = t.id AND r.is_admin = 0 AND r.is_read = 0) "
          "AS unread_replies FROM vt_tickets t LEFT JOIN vt_users u ON u.id = t.user_id "
          "LEFT JOIN vt_users a ON a.id = t.admin_id AND t.admin_id > 0" +
          where + " ORDER BY t.priority DESC, t.created_at DESC, t.id DESC LIMIT ? OFFSET ?",
      args);
}

Result<std::vector<TicketReplyRecord>> listTicketReplies(SqlRunner& db, int64_t ticketID) {
  // Oldest first, with the id ordering replies of the same moment. The LEFT JOIN keeps replies
  // whose author no longer has a user row.
  auto rows = db.GetAllPrepared(
      "SELECT r.id, r.user_id, r.content, r.is_admin, r.created_at, u.username FROM vt_ticket_replies r "
      "LEFT JOIN vt_users u ON u.id = r.user_id WHERE r.ticket_id = ? ORDER BY r.created_at ASC, r.id ASC",
      {ticketID});
  if (!rows) return std::unexpected(rows.error());
  std::vector<TicketReplyRecord> out;
  out.reserve(rows->size());
  for (const Row& r : *rows) {
    out.push_back(TicketReplyRecord{.id = toInt64(r.at("id")),
                                    .userID = toInt64(r.at("user_id")),
                                    .content = toString(r.at("content")),
                                    .fromStaff = toInt64(r.at("is_admin")) == 1,
                                    .createdAt = toInt64(r.at("created_at")),
                                    .authorName = nameOrNone(r.at("username"))});
  }
  return out;
}

// Counts for one ticket whatever its status, unlike the totals below, which leave out tickets in
// status 4.
Result<int64_t> countUnreadStaffReplies(SqlRunner& db, int64_t ticketID) {
  return countRows(db, "SELECT COUNT(*) FROM vt_ticket_replies WHERE ticket_id = ? AND is_admin = 1 AND is_read = 0",
                   {ticketID});
}

// The join yields one row per reply, so this counts replies and not tickets: two tickets with 3
// and 1 unread staff replies give 4.
Result<int64_t> countMemberUnreadStaffReplies(SqlRunner& db, int64_t userID) {
  return countRows(db,
                   "SELECT COUNT(*) FROM vt_tickets t JOIN vt_ticket_replies r ON r.ticket_id = t.id "
                   "WHERE t.user_id = ? AND t.status <> 4 AND r.is_admin = 1 AND r.is_read = 0",
                   {userID});
}

// Covers the tickets of all members, for the desk as a whole.
Result<int64_t> countUnreadMemberReplies(SqlRunner& db) {
  return countRows(db,
                   "SELECT COUNT(*) FROM vt_ticket_replies r JOIN vt_tickets t ON t.id = r.ticket_id "
                   "WHERE r.is_admin = 0 AND r.is_read = 0 AND t.status <> 4");
}

Result<int64_t> countPendingTickets(SqlRunner& db) {
  return countRows(db, "SELECT COUNT(*) FROM vt_tickets WHERE status = 1");
}

// Includes status 1, so the tickets of countPendingTickets are counted here as well.
Result<int64_t> countOpenTickets(SqlRunner& db) {
  return countRows(db, "SELECT COUNT(*) FROM vt_tickets WHERE status IN (1, 2)");
}

// The range includes `from` and excludes `to`: 100 to 200 covers 100 through 199, so adjoining
// ranges do not count a ticket twice.
Result<int64_t> countTicketsCreatedBetween(SqlRunner& db, int64_t from, int64_t to) {
  return countRows(db, "SELECT COUNT(*) FROM vt_tickets WHERE created_at >= ? AND created_at < ?", {from, to});
}

Result<RecentRowCounts> countRecentMemberTickets(SqlRunner& db, int64_t userID, int64_t now, int64_t intervalSeconds) {
  return countRecentRows(db, "vt_tickets", "user_id", userID, now, intervalSeconds);
}

}  // namespace vt::stores
