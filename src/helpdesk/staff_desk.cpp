/*
 * Serves the back-office ticket desk: a filtered, paged list page, a JSON detail with the
 * conversation, the staff reply, the status switch and two counters. Handlers parse and check the
 * request first, then call the ticket stores, and answer at the first failure. Reads are chained
 * so that a failed step hands its error to the next result, and one test at the end covers the
 * chain. The two handlers that staff use to change a ticket also write an admin log entry, after
 * the change has succeeded.
 */
#include "helpdesk/staff_desk.h"

#include <ctime>

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "db/transaction.h"
#include "helpdesk/desk_failure.h"
#include "helpdesk/ticket_desk_view.h"
#include "helpdesk/ticket_values.h"
#include "helpdesk/ticket_views.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/admin/admin_action_log.h"
#include "stores/tickets/ticket_reads.h"
#include "stores/tickets/ticket_writes.h"

namespace vt::helpdesk {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr int64_t kDeskPageSize = 20;

// Reads an ID from request text. Zero and negative numbers count as unreadable, so callers have
// one case to refuse: "7" gives 7, while "0", "-3" and "7x" give none.
std::optional<int64_t> positiveID(std::string_view text) {
  auto id = parseDecimal(text);
  if (!id || *id < 1) return std::nullopt;
  return id;
}

}  // namespace

void adminTickets(http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  const http::Values& q = req.query();
  const std::string keyword = utf8::trimmedCopy(q.get("keyword"));
  const std::string status = utf8::trimmedCopy(q.get("status"));
  const std::string category = utf8::trimmedCopy(q.get("category"));
  const int64_t page = parsePageNumber(q.get("page"));
  // The parsed filter drops a status outside 1 to 4 and an unknown category, so such a query lists
  // tickets without that condition instead of failing.
  const stores::DeskTicketQuery query{.keyword = keyword, .filter = ticketFilterFrom(status, category)};
  auto total = stores::countDeskTickets(db, query);
  // When the count fails, its error is carried into rows and the list is not queried. A good rows
  // therefore also means that total can be dereferenced further down.
  auto rows = total ? stores::listDeskTickets(db, query, page, kDeskPageSize) : std::unexpected(total.error());
  // A missing table is kept apart from other failures: it falls through to the redirect below,
  // which tells the administrator which script creates the tables.
  if (!rows && !isTableMissing(rows.error())) return respondError(req, res, rows.error());
  if (!rows) {
    if (ctx.debug()) logf("[admin tickets] %s", rows.error().message.c_str());
    return res.redirect(req, "/admin?flash=" + http::queryEscape("请先执行 database_update.sql 创建工单表。"), 302);
  }
  // The pager gets the trimmed query text, not the parsed filter, so a page link built from it
  // parses to the same filter again.
  http::Values filters;
  filters.add("keyword", keyword);
  filters.add("status", status);
  filters.add("category", category);
  const TicketDeskView view{.rows = std::move(*rows),
                            .keyword = keyword,
                            .statusFilter = status,
                            .categoryFilter = category,
                            .pager = deskPager("/admin/tickets", filters, page, *total, kDeskPageSize)};
  renderHTML(req, res, "admin/tickets.html",
             baseTemplateData(req, T("admin.tickets.title"), "admin", ticketDeskData(view)));
}

void adminTicketDetailAPI(http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  auto id = positiveID(req.query().get("id"));
  if (!id) return jsonMsg(res, 400, false, "参数错误");
  auto ticket = stores::findTicket(db, *id);
  if (!ticket) return respondDeskError(req, res, ticket.error());
  if (!*ticket) return jsonMsg(res, 404, false, "工单不存在");
  // Opening the detail is also a write: the replies are marked read before they are listed. The
  // flag is false here and true in the member's detail handler, as each side marks the other's
  // replies. If marking fails, nothing is listed and the error is answered.
  auto read = stores::markTicketRepliesRead(db, *id, false, std::time(nullptr));
  auto replies = read ? stores::listTicketReplies(db, *id) : std::unexpected(read.error());
  if (!replies) return respondDeskError(req, res, replies.error());

  List entries;
  // Staff replies carry the translated staff label instead of the author's own name. A member
  // reply without a name shows "-".
  for (const stores::TicketReplyRecord& r : *replies) {
    entries.emplace_back(
        Map{{"id", r.id},
            {"user_id", r.userID},
            {"user_name", nameOrDash(r.fromStaff ? T("ticket_label_staff") : r.authorName.value_or(""))},
            {"content", r.content},
            {"is_admin", r.fromStaff ? 1 : 0},
            {"created_at_str", ticketFormatTime(r.createdAt)}});
  }
  const stores::TicketRecord& t = (*ticket)->ticket;
  Map data{{"id", *id},
           {"ticket_no", t.ticketNo},
           {"user_id", t.userID},
           {"user_name", utf8::trimmedCopy((*ticket)->ownerName.value_or(""))},
           {"title", t.title},
           {"content", t.content},
           {"created_at_str", ticketFormatTime(t.createdAt)},
           {"updated_at_str", ticketFormatTime(t.updatedAt)}};
  // Labels go in last, once the map holds the ticket's own fields, and add the category, status
  // and priority entries.
  addTicketLabels(data, t);
  jsonPayload(res, true, Map{{"ticket", std::move(data)}, {"replies", std::move(entries)}});
}

void adminTicketReply(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser& admin = ctx.user();
  Database& db = ctx.db();
  const http::Values& form = req.form();
  // Unreadable text becomes 0, so the single test below refuses it together with zero and negative
  // IDs.
  const int64_t id = parseDecimal(form.get("ticket_id")).value_or(0);
  const TicketText content = checkTicketText(form.get("content"));
  if (id <= 0) return jsonMsg(res, 400, false, "请填写回复内容");
  // Each problem answers and returns; only None leaves the switch, so the code below works with
  // cleaned text that is neither empty nor too long.
  switch (content.problem) {
    case TicketTextProblem::None:
      break;
    case TicketTextProblem::HtmlOnly:
      return jsonMsg(res, 400, false, T("plain_text_no_html"));
    case TicketTextProblem::Empty:
      return jsonMsg(res, 400, false, "请填写回复内容");
    case TicketTextProblem::TooLong:
      return jsonMsg(res, 400, false, T("ticket_err_content_len"));
  }
  // Read before the write for two reasons: a missing ticket gets its 404, and the log entry needs
  // the ID of the ticket's owner.
  auto ticket = stores::findTicket(db, id);
  if (!ticket) return respondDeskError(req, res, ticket.error());
  if (!*ticket) return jsonMsg(res, 404, false, "工单不存在");
  const int64_t now = std::time(nullptr);
  // The reply and the changes to its ticket share one transaction, so a failure cannot leave a
  // reply stored with its ticket not updated. Each step runs only if the one before it succeeded,
  // and the first error is returned. The numbers the steps return are not looked at.
  Status written = withTransaction(db, [&](Transaction& tx) -> Status {
    auto inserted = stores::insertTicketReply(tx, id, admin.ID, content.text, true, now);
    Result<int64_t> step =
        inserted ? stores::noteTicketReply(tx, id, admin.ID, now) : std::unexpected(inserted.error());
    if (step) step = stores::claimPendingTicket(tx, id, admin.ID);
    if (!step) return std::unexpected(step.error());
    return {};
  });
  if (!written) return respondDeskError(req, res, written.error());
  writeAdminLog(ctx, req, "ticket.reply", "tickets",
                "ticket_id=" + std::to_string(id) + " user_id=" + std::to_string((*ticket)->ticket.userID));
  jsonPayload(res, true, Map{{"message", "回复成功"}});
}

void adminTicketStatus(http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  const http::Values& form = req.form();
  auto id = positiveID(form.get("ticket_id"));
  auto status = parseDecimal(form.get("status"));
  // The range test must come before the cast to TicketStatus below, which would accept a number
  // with no matching status. No rule on the current status is applied here: a ticket may be asked
  // to go from 4 back to 1.
  if (!id || !status || *status < 1 || *status > 4) return jsonMsg(res, 400, false, "参数错误");
  // Asked separately so that an unknown ticket answers 404 and leaves no log entry.
  auto exists = stores::ticketExists(db, *id);
  if (!exists) return respondDeskError(req, res, exists.error());
  if (!*exists) return jsonMsg(res, 404, false, "工单不存在");
  const int64_t adminID = ctx.user().ID;
  auto updated =
      stores::setTicketStatus(db, *id, static_cast<stores::TicketStatus>(*status), adminID, std::time(nullptr));
  if (!updated) return respondDeskError(req, res, updated.error());
  writeAdminLog(ctx, req, "ticket.status", "tickets",
                "ticket_id=" + std::to_string(*id) + " status=" + std::to_string(*status));
  jsonPayload(res, true, Map{{"message", "已更新状态"}});
}

void HandleAPIAdminTicketUnreadCount(http::Request& req, http::Response& res, const MemberContext& ctx) {
  auto unread = stores::countUnreadMemberReplies(ctx.db());
  // Both counts must succeed. A failure of either answers an error, so the polling script is not
  // handed a zero that only means the query failed.
  auto pending = unread ? stores::countPendingTickets(ctx.db()) : std::unexpected(unread.error());
  if (!pending) return respondError(req, res, pending.error());
  jsonPayload(res, true, Map{{"unread_count", *unread}, {"pending_tickets", *pending}});
}

}  // namespace vt::helpdesk
