/*
 * Serves the member's side of the ticket desk as JSON: list, create, detail, reply, close and the
 * unread counter. Handlers that take a ticket ID check it first, then load the ticket through
 * ownTicketOrRefuse, which ties it to the signed-in member. Creation runs its limit check and
 * insert under a per-member lock, and a reply runs its writes in one transaction. Notices to the
 * administrator go out only after the data is stored.
 */
#include "helpdesk/user_tickets_api.h"

#include <ctime>
#include <memory>
#include <optional>

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "db/named_lock.h"
#include "db/transaction.h"
#include "helpdesk/ticket_values.h"
#include "helpdesk/ticket_views.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/mail/admin_notices.h"
#include "stores/tickets/ticket_reads.h"
#include "stores/tickets/ticket_writes.h"

namespace vt::helpdesk {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr int64_t kTicketsPageSize = 10;

// Takes a translation key and answers with the text in the visitor's language, so handlers pass
// keys, never finished messages.
void refuse(http::Response& res, int status, std::string_view key) { jsonMsg(res, status, false, T(key)); }

// Answers the refusal of a message text and returns true, or returns false when it is usable.
bool refuseText(http::Response& res, TicketTextProblem problem, std::string_view emptyKey) {
  // The empty case uses the caller's key because a new ticket and a reply word it differently; the
  // other messages are shared.
  switch (problem) {
    case TicketTextProblem::None:
      return false;
    case TicketTextProblem::HtmlOnly:
      refuse(res, 400, "plain_text_no_html");
      return true;
    case TicketTextProblem::Empty:
      refuse(res, 400, emptyKey);
      return true;
    case TicketTextProblem::TooLong:
      refuse(res, 400, "ticket_err_content_len");
      return true;
  }
  return false;
}

// The member's own ticket; answers and returns none when it is missing or unreadable.
std::optional<stores::TicketRecord> ownTicketOrRefuse(const http::Request& req, http::Response& res, SqlRunner& db,
                                                      int64_t ticketID, int64_t userID) {
  // The lookup takes the member's ID too, so another member's ticket looks the same as one that
  // does not exist and gets the same 404.
  auto ticket = stores::findMemberTicket(db, ticketID, userID);
  if (!ticket) {
    respondError(req, res, ticket.error());
    return std::nullopt;
  }
  // After the 404 is written, the empty optional is returned below. A caller that gets none must
  // return without writing a second answer.
  if (!*ticket) refuse(res, 404, "ticket_err_not_found");
  return std::move(*ticket);
}

// Content and time come from the new message, not from the ticket, so a reply's notice shows the
// reply itself beside the ticket's number and title.
TicketNotice noticeOf(const stores::TicketRecord& ticket, const std::string& userName, std::string content,
                      int64_t at) {
  const TicketBadge pri = ticketPriorityMeta(static_cast<int64_t>(ticket.priority));
  return TicketNotice{.ticketID = ticket.id,
                      .ticketNo = ticket.ticketNo,
                      .title = ticket.title,
                      .categoryLabel = ticketCategoryLabel(utf8::trimmedCopy(ticket.category)),
                      .userName = userName,
                      .priorityLabel = pri.label,
                      .priorityClass = pri.cssClass,
                      .content = std::move(content),
                      .createdAt = at};
}

}  // namespace

void HandleAPIUserTicketList(http::Request& req, http::Response& res, const MemberContext& ctx) {
  SqlRunner& db = ctx.db();
  const int64_t userID = ctx.user().ID;
  const http::Values& q = req.query();
  const int64_t page = parsePageNumber(q.get("page"));
  const stores::TicketFilter filter = ticketFilterFrom(q.get("status"), q.get("category"));
  auto total = stores::countMemberTickets(db, userID, filter);
  // Each query runs only if the one before it succeeded, and an error travels down the chain. The
  // single test on unread thus also guards the later uses of rows and total.
  auto rows =
      total ? stores::listMemberTickets(db, userID, filter, page, kTicketsPageSize) : std::unexpected(total.error());
  // Takes no filter, so the badge number stays the same whichever status or category the member is
  // viewing.
  auto unread = rows ? stores::countMemberUnreadStaffReplies(db, userID) : std::unexpected(rows.error());
  if (!unread) return respondError(req, res, unread.error());
  List tickets;
  for (const stores::TicketListEntry& entry : *rows) tickets.emplace_back(apiUserTicketFormatListRow(entry));
  // The page count rounds up and is at least 1: 21 tickets at 10 a page give 3 pages, and an empty
  // list still gives 1.
  jsonPayload(res, true,
              Map{{"tickets", std::move(tickets)},
                  {"total", *total},
                  {"page", page},
                  {"page_size", kTicketsPageSize},
                  {"total_pages", std::max<int64_t>(1, (*total + kTicketsPageSize - 1) / kTicketsPageSize)},
                  {"unread_count", *unread}});
}

void HandleAPIUserTicketCreate(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser& user = ctx.user();
  const http::Values& form = req.form();
  const std::string category(utf8::trimmedCopy(form.get("category")));
  const TicketText title = checkTicketText(form.get("title"));
  const TicketText content = checkTicketText(form.get("content"));
  // A missing or unreadable priority, or one outside 1 to 4, silently becomes 2 and is not
  // refused.
  const auto priority = static_cast<stores::TicketPriority>(parseIntInRange(form.get("priority"), 1, 4).value_or(2));

  if (!isTicketCategory(category)) return refuse(res, 400, "ticket_err_category");
  if (title.problem == TicketTextProblem::HtmlOnly || content.problem == TicketTextProblem::HtmlOnly) {
    return refuse(res, 400, "plain_text_no_html");
  }
  if (title.text.empty()) return refuse(res, 400, "ticket_err_title");
  // This limit counts bytes, so 255 pass, which is 85 characters of three bytes each. It also
  // catches titles marked TooLong, which is why that problem is not tested for the title.
  if (title.text.size() >= 256) return refuse(res, 400, "ticket_err_title_len");
  if (refuseText(res, content.problem, "ticket_err_content")) return;

  // Taken once, so the limit check, the stored creation time and the notice agree on the moment.
  const int64_t now = std::time(nullptr);
  stores::TicketRecord ticket{.ticketNo = generateTicketNo(),
                              .userID = user.ID,
                              .category = category,
                              .title = title.text,
                              .content = content.text,
                              .priority = priority,
                              .createdAt = now};
  // Lives outside the lambda because being over the limit is not an error: the lambda returns
  // success and leaves the reason here.
  RateRefusal limitedBy;
  // The lock's name includes the member's ID, so members do not wait for each other. Without it,
  // two requests sent together could both count the old tickets, both pass the limit and both
  // insert.
  Status stored = withNamedLock(ctx.db(), "vt_ticket_create_" + std::to_string(user.ID), [&](SqlRunner& db) -> Status {
    auto limited = ticketCreateRateLimited(db, user.ID, now);
    if (!limited) return std::unexpected(limited.error());
    limitedBy = std::move(*limited);
    if (!limitedBy.reason.empty()) return {};
    auto id = stores::insertTicket(db, ticket);
    if (!id) return std::unexpected(id.error());
    // The record has no ID until the insert returns one; the notice and the answer below both need
    // it.
    ticket.id = *id;
    return {};
  });
  // A failed lock or query is answered first. Only then does an empty reason mean that the ticket
  // was stored.
  if (!stored) return respondError(req, res, stored.error());
  if (!limitedBy.reason.empty()) {
    if (ctx.debug()) {
      logf("[ticket create] rate limited user_id=%lld reason=%s", static_cast<long long>(user.ID),
           limitedBy.reason.c_str());
    }
    // The header is set before the 429 answer is written, and tells the client how long to wait.
    res.setHeader("Retry-After", std::to_string(limitedBy.retryAfter));
    return refuse(res, 429, ticketCreateRateLimitMessage(limitedBy.reason));
  }
  // Sent after the lock's scope has ended, so other requests of this member do not wait for the
  // notice.
  NotifyAdminNewTicket(ctx, noticeOf(ticket, user.Username, content.text, now));
  jsonPayload(res, true,
              Map{{"ticket_id", ticket.id}, {"ticket_no", ticket.ticketNo}, {"message", T("ticket_ok_created")}});
}

void HandleAPIUserTicketDetail(http::Request& req, http::Response& res, const MemberContext& ctx) {
  SqlRunner& db = ctx.db();
  const int64_t id = parseDecimal(req.query().get("id")).value_or(0);
  if (id < 1) return refuse(res, 400, "ticket_err_id");
  auto ticket = ownTicketOrRefuse(req, res, db, id, ctx.user().ID);
  if (!ticket) return;

  const int64_t now = std::time(nullptr);
  // Must be counted before the next step marks the replies read; afterwards the count would be 0
  // and has_new_reply below would never be true.
  auto unread = stores::countUnreadStaffReplies(db, id);
  Result<int64_t> read = unread ? stores::markTicketRepliesRead(db, id, true, now) : std::unexpected(unread.error());
  // Runs only after marking succeeded. A failure here also stops the listing and is answered as an
  // error.
  if (read) read = stores::touchTicket(db, id, now);
  auto replies = read ? stores::listTicketReplies(db, id) : std::unexpected(read.error());
  if (!replies) return respondError(req, res, replies.error());
  List entries;
  for (const stores::TicketReplyRecord& r : *replies) {
    // Staff appear under a common label, not by name. A member reply with no author name falls
    // back to the general user label.
    std::string name = r.fromStaff ? T("ticket_label_staff") : r.authorName.value_or(T("ticket_label_user"));
    entries.emplace_back(Map{{"id", r.id},
                             {"user_id", r.userID},
                             {"username", std::move(name)},
                             {"content", r.content},
                             {"is_admin", r.fromStaff ? 1 : 0},
                             {"created_at", r.createdAt},
                             {"created_at_str", ticketFormatTime(r.createdAt)}});
  }
  // This record was loaded before touchTicket ran, so the times shown are those from before this
  // visit.
  const stores::TicketRecord& t = *ticket;
  Map out{{"id", id},
          {"ticket_no", t.ticketNo},
          {"title", t.title},
          {"content", t.content},
          {"created_at", t.createdAt},
          {"created_at_str", ticketFormatTime(t.createdAt)},
          {"updated_at", t.updatedAt},
          {"updated_at_str", ticketFormatTime(t.updatedAt)},
          {"replies", std::move(entries)},
          {"has_new_reply", *unread > 0}};
  addTicketLabels(out, t);
  jsonPayload(res, true, std::move(out));
}

void HandleAPIUserTicketReply(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser& user = ctx.user();
  const http::Values& form = req.form();
  const int64_t id = parseDecimal(form.get("ticket_id")).value_or(0);
  const TicketText content = checkTicketText(form.get("content"));
  if (id <= 0) return refuse(res, 400, "ticket_err_id");
  if (refuseText(res, content.problem, "ticket_err_reply_empty")) return;
  auto ticket = ownTicketOrRefuse(req, res, ctx.db(), id, user.ID);
  if (!ticket) return;
  // Members cannot write to a closed ticket, whereas a resolved one accepts a reply and goes to
  // the reopening step below.
  if (ticket->status == stores::TicketStatus::Closed) return refuse(res, 400, "ticket_err_closed_reply");

  const int64_t now = std::time(nullptr);
  // Reply, ticket update and reopening succeed or fail together. The first failing step skips the
  // rest, and its error leaves the lambda.
  Status written = withTransaction(ctx.db(), [&](Transaction& tx) -> Status {
    auto inserted = stores::insertTicketReply(tx, id, user.ID, content.text, false, now);
    Result<int64_t> step = inserted ? stores::noteTicketReply(tx, id, user.ID, now) : std::unexpected(inserted.error());
    if (step) step = stores::reopenResolvedTicket(tx, id);
    if (!step) return std::unexpected(step.error());
    return {};
  });
  if (!written) return respondError(req, res, written.error());
  // Uses the record read before the transaction; the notice needs only its number, title, category
  // and priority, with the text and time passed separately.
  NotifyAdminTicketUserReply(ctx, noticeOf(*ticket, user.Username, content.text, now));
  jsonPayload(res, true, Map{{"message", T("ticket_ok_reply")}});
}

void HandleAPIUserTicketClose(http::Request& req, http::Response& res, const MemberContext& ctx) {
  // The field is "id" here, while the reply form sends "ticket_id".
  const int64_t id = parseDecimal(req.form().get("id")).value_or(0);
  if (id <= 0) return refuse(res, 400, "ticket_err_id");
  auto ticket = ownTicketOrRefuse(req, res, ctx.db(), id, ctx.user().ID);
  if (!ticket) return;
  // A second close request gets a 400 and does not reach the store, so the first closing is left
  // as it was.
  if (ticket->status == stores::TicketStatus::Closed) return refuse(res, 400, "ticket_err_already_closed");
  auto closed = stores::closeMemberTicket(ctx.db(), id, ctx.user().ID, std::time(nullptr));
  if (!closed) return respondError(req, res, closed.error());
  jsonPayload(res, true, Map{{"message", T("ticket_ok_close")}});
}

void HandleAPIUserTicketUnreadCount(http::Request& req, http::Response& res, const MemberContext& ctx) {
  auto unread = stores::countMemberUnreadStaffReplies(ctx.db(), ctx.user().ID);
  // A failed count is answered as an error, so the client can tell it from having nothing unread.
  if (!unread) return respondError(req, res, unread.error());
  jsonPayload(res, true, Map{{"unread_count", *unread}});
}

}  // namespace vt::helpdesk
