/*
 * Builds and runs SQL over the ticket and reply tables, and shapes rows for display. Filters are
 * parsed first, then turned into conditions whose values join the argument list in placeholder
 * order. Counts fall back to 0 on failure, while the page query returns its error. Rows become
 * maps that hold raw values, display times and translated labels.
 */
#include "helpdesk/ticket_store.h"

#include "db/convert.h"
#include "helpdesk/rate_window.h"
#include "helpdesk/ticket_values.h"
#include "platform/base/utf8.h"

namespace vt {

namespace {

// Callers cannot tell a failed query from a true zero, so the result suits counters but not
// decisions that need certainty.
int64_t countOrZero(SqlRunner& db, std::string_view sql, const SqlArgs& args = {}) {
  auto value = db.GetOnePrepared(sql, args);
  return value ? toInt64(*value) : 0;
}

}  // namespace

// The text and the values grow together, so args must already hold a value for each placeholder
// that comes earlier in the caller's statement. Status 2 with "billing" gives " AND t.status = ?
// AND t.category = ?" and appends 2, then "billing". An empty filter adds nothing.
std::string ticketFilterSQL(const TicketFilter& filter, SqlArgs& args) {
  std::string sql;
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

void addTicketLabels(Map& out, const Row& ticket) {
  // A column absent from the row gives an empty Value rather than a failed lookup, so rows from
  // narrower queries can be passed too.
  auto at = [&](const char* key) { return ticket.contains(key) ? ticket.find(key)->second : Value(); };
  const int64_t status = toInt64(at("status"));
  const int64_t priority = toInt64(at("priority"));
  const std::string category(utf8::trimmedCopy(toString(at("category"))));
  const TicketBadge st = ticketStatusMeta(status);
  const TicketBadge pri = ticketPriorityMeta(priority);
  // Entries already in the map under these keys are replaced, so raw columns copied in earlier
  // give way to the normalised ones.
  out.insert_or_assign("category", category);
  out.insert_or_assign("category_text", ticketCategoryLabel(category));
  out.insert_or_assign("status", status);
  out.insert_or_assign("status_text", st.label);
  out.insert_or_assign("status_class", st.cssClass);
  out.insert_or_assign("priority", priority);
  out.insert_or_assign("priority_text", pri.label);
  out.insert_or_assign("priority_class", pri.cssClass);
}

int64_t apiUserTicketUnreadCount(SqlRunner& db, int64_t userID) {
  // Status 4 is the closed one, kTicketClosed in the C++ code; the two must stay in step.
  return countOrZero(db,
                     "SELECT COUNT(*) FROM vt_tickets t JOIN vt_ticket_replies r ON r.ticket_id = t.id "
                     "WHERE t.user_id = ? AND t.status <> 4 AND r.is_admin = 1 AND r.is_read = 0",
                     {userID});
}

int64_t apiAdminTicketUnreadUserReplies(SqlRunner& db) {
  return countOrZero(db,
                     "SELECT COUNT(*) FROM vt_ticket_replies r JOIN vt_tickets t ON t.id = r.ticket_id "
                     "WHERE r.is_admin = 0 AND r.is_read = 0 AND t.status <> 4");
}

int64_t apiAdminTicketPendingCount(SqlRunner& db) {
  return countOrZero(db, "SELECT COUNT(*) FROM vt_tickets WHERE status = 1");
}

ticketCreateRateReason ticketCreateRateLimited(SqlRunner& db, int64_t userID, int64_t now) {
  // No valid member means no query and an empty reason, which callers read as allowed.
  if (userID <= 0) return "";
  return rateLimitReason(db, "vt_tickets", "user_id", userID, now, {30, 20, 50});
}

// Gives a translation key, not a finished text. A reason other than the three gets the general
// key.
std::string ticketCreateRateLimitMessage(const ticketCreateRateReason& reason) {
  if (reason == "interval") return "ticket_err_rate_interval";
  if (reason == "hourly") return "ticket_err_rate_hourly";
  if (reason == "daily") return "ticket_err_rate_daily";
  return "ticket_err_rate";
}

Map apiUserTicketFormatListRow(const Row& row) {
  auto at = [&](const char* key) { return row.contains(key) ? row.find(key)->second : Value(); };
  const int64_t createdAt = toInt64(at("created_at"));
  const int64_t updatedAt = toInt64(at("updated_at"));
  const int64_t lastReplyAt = toInt64(at("last_reply_at"));
  Map out{
      {"id", toInt64(at("id"))},
      {"ticket_no", toString(at("ticket_no"))},
      {"title", toString(at("title"))},
      {"reply_count", toInt64(at("reply_count"))},
      {"created_at", createdAt},
      {"created_at_str", ticketFormatTime(createdAt)},
      {"updated_at", updatedAt},
      {"updated_at_str", ticketFormatTime(updatedAt)},
      {"last_reply_at", lastReplyAt},
      {"last_reply_at_str", ticketFormatTime(lastReplyAt)},
      {"has_new_reply", toInt64(at("status")) != kTicketClosed && toInt64(at("admin_unread_replies")) > 0},
  };
  addTicketLabels(out, row);
  return out;
}

TicketFilter ticketFilterFrom(std::string_view status, std::string_view category) {
  TicketFilter filter;
  // Zero stands for no status condition, which works because valid statuses start at 1.
  filter.status = parseIntInRange(status, 1, 4).value_or(0);
  const std::string_view cat = utf8::trimSpace(category);
  if (isTicketCategory(cat)) filter.category = cat;
  return filter;
}

int64_t countUserTickets(SqlRunner& db, int64_t userID, const TicketFilter& filter) {
  SqlArgs args{userID};
  // Built in its own statement because ticketFilterSQL also appends to args; both must be complete
  // before the query runs.
  const std::string sql = "SELECT COUNT(*) FROM vt_tickets t WHERE t.user_id = ?" + ticketFilterSQL(filter, args);
  return countOrZero(db, sql, args);
}

Result<List> listUserTickets(SqlRunner& db, int64_t userID, const TicketFilter& filter, int64_t page,
                             int64_t pageSize) {
  SqlArgs args{userID};
  // The ticket ID breaks ties between tickets created in the same second, so the order stays fixed
  // from one page to the next.
  std::string sql =
      "SELECT t.id, t.ticket_no, t.category, t.title, t.status, t.priority, t.created_at, t.updated_at, "
      "t.last_reply_at, (SELECT COUNT(*) FROM vt_ticket_replies r WHERE r.ticket_id = t.id) AS reply_count, "
      "(SELECT COUNT(*) FROM vt_ticket_replies r WHERE r.ticket_id = t.id AND r.is_admin = 1 AND r.is_read = 0) "
      "AS admin_unread_replies FROM vt_tickets t WHERE t.user_id = ?" +
      ticketFilterSQL(filter, args) + " ORDER BY t.created_at DESC, t.id DESC LIMIT ? OFFSET ?";
  // Limit and offset are the last placeholders, so they are pushed after the filter's values.
  // Pages count from 1: page 3 with 10 rows a page skips 20.
  args.push_back(pageSize);
  args.push_back((page - 1) * pageSize);
  auto rows = db.GetAllPrepared(sql, args);
  if (!rows) return std::unexpected(rows.error());
  List out;
  for (const Row& row : *rows) out.emplace_back(apiUserTicketFormatListRow(row));
  return out;
}

}  // namespace vt
