/*
 * Shapes ticket records for both sides of the desk, parses list filters and decides whether a
 * member may open another ticket. The list formatter and the desk's views build on the same label
 * and new-reply helpers, so both sides show a ticket's state alike. The creation check only reads;
 * storing the ticket is left to the caller.
 */
#include "helpdesk/ticket_views.h"

#include "helpdesk/ticket_values.h"
#include "platform/base/utf8.h"
#include "stores/tickets/ticket_reads.h"

namespace vt::helpdesk {

using namespace vt::db;

namespace {

constexpr RateRule kTicketCreateRule{30, 20, 50};

}  // namespace

// Counts the member's recent tickets, then weighs them against the rule. A failed count is an
// error, not a permission. Since another request could insert between this check and the caller's
// insert, the caller must hold a lock over both.
Result<RateRefusal> ticketCreateRateLimited(SqlRunner& db, int64_t userID, int64_t now) {
  if (userID <= 0) return RateRefusal{};
  auto recent = stores::countRecentMemberTickets(db, userID, now, kTicketCreateRule.intervalSeconds);
  if (!recent) return std::unexpected(recent.error());
  return rateLimitRefusal(*recent, kTicketCreateRule, now);
}

std::string ticketCreateRateLimitMessage(std::string_view reason) {
  if (reason == "interval") return "ticket_err_rate_interval";
  if (reason == "hourly") return "ticket_err_rate_hourly";
  if (reason == "daily") return "ticket_err_rate_daily";
  return "ticket_err_rate";
}

void addTicketLabels(Map& out, const stores::TicketRecord& ticket) {
  const auto status = static_cast<int64_t>(ticket.status);
  const auto priority = static_cast<int64_t>(ticket.priority);
  // Trimmed before the label lookup, which compares exactly: " billing" would otherwise be
  // labelled as "other".
  const std::string category = utf8::trimmedCopy(ticket.category);
  const TicketBadge st = ticketStatusMeta(status);
  const TicketBadge pri = ticketPriorityMeta(priority);
  out.insert_or_assign("category", category);
  out.insert_or_assign("category_text", ticketCategoryLabel(category));
  out.insert_or_assign("status", status);
  out.insert_or_assign("status_text", st.label);
  out.insert_or_assign("status_class", st.cssClass);
  out.insert_or_assign("priority", priority);
  out.insert_or_assign("priority_text", pri.label);
  out.insert_or_assign("priority_class", pri.cssClass);
}

std::string nameOrDash(std::string_view name) {
  std::string shown(utf8::trimSpace(name));
  // A name made only of spaces also becomes "-".
  return shown.empty() ? "-" : shown;
}

bool ticketHasNewReply(stores::TicketStatus status, int64_t unreadReplies) {
  // Unread replies on a closed ticket do not raise the flag.
  return status != stores::TicketStatus::Closed && unreadReplies > 0;
}

Map apiUserTicketFormatListRow(const stores::TicketListEntry& entry) {
  const stores::TicketRecord& t = entry.ticket;
  Map out{
      {"id", t.id},
      {"ticket_no", t.ticketNo},
      {"title", t.title},
      {"reply_count", entry.replyCount},
      {"created_at", t.createdAt},
      {"created_at_str", ticketFormatTime(t.createdAt)},
      {"updated_at", t.updatedAt},
      {"updated_at_str", ticketFormatTime(t.updatedAt)},
      {"last_reply_at", t.lastReplyAt},
      {"last_reply_at_str", ticketFormatTime(t.lastReplyAt)},
      {"has_new_reply", ticketHasNewReply(t.status, entry.unreadReplies)},
  };
  // Replaces entries by key, so it runs after the map is built.
  addTicketLabels(out, t);
  return out;
}

stores::TicketFilter ticketFilterFrom(std::string_view status, std::string_view category) {
  stores::TicketFilter filter;
  // Text such as "9" or "abc" gives 0, meaning any status, instead of an error.
  filter.status = parseIntInRange(status, 1, 4).value_or(0);
  const std::string_view cat = utf8::trimSpace(category);
  if (isTicketCategory(cat)) filter.category = cat;
  return filter;
}

}  // namespace vt::helpdesk
