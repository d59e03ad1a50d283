#include "helpdesk/user_tickets_api.h"

#include <ctime>
#include <memory>
#include <optional>

#include "core/config/config_store.h"
#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/session/session_user.h"
#include "core/web/json_reply.h"
#include "helpdesk/requester_lock.h"
#include "helpdesk/ticket_store.h"
#include "helpdesk/ticket_values.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/mail/admin_notices.h"

namespace vt {

namespace {

constexpr int64_t kPageSize = 10;

struct MemberCall {
  SessionUser user;
  std::shared_ptr<Database> db;
};

// The checks every endpoint makes first: method, signed-in member, database.
std::optional<MemberCall> beginMemberCall(http::Request& req, http::Response& res, std::string_view method) {
  if (req.method != method) {
    res.error(405, "method");
    return std::nullopt;
  }
  auto user = GetSessionUser(req);
  if (!user) {
    jsonMsg(res, 401, false, T("please_login"));
    return std::nullopt;
  }
  auto db = GetDB();
  if (!db) {
    jsonMsg(res, 500, false, "db");
    return std::nullopt;
  }
  return MemberCall{std::move(*user), std::move(db)};
}

bool debugOn() {
  auto config = GetConfig();
  return config && config->app.debug;
}

void refuse(http::Response& res, int status, std::string_view key) { jsonMsg(res, status, false, T(key)); }

// Answers the refusal of a message text and returns true, or returns false when it is usable.
bool refuseText(http::Response& res, TicketTextProblem problem, std::string_view emptyKey) {
  switch (problem) {
    case TicketTextProblem::None: return false;
    case TicketTextProblem::HtmlOnly: refuse(res, 400, "plain_text_no_html"); return true;
    case TicketTextProblem::Empty: refuse(res, 400, emptyKey); return true;
    case TicketTextProblem::TooLong: refuse(res, 400, "ticket_err_content_len"); return true;
  }
  return false;
}

std::optional<Row> ownTicket(SqlRunner& db, int64_t ticketID, int64_t userID) {
  auto row = db.GetRowPrepared(
      "SELECT id, ticket_no, category, title, content, status, priority, created_at, updated_at FROM vt_tickets "
      "WHERE id = ? AND user_id = ?",
      {ticketID, userID});
  if (!row || !*row) return std::nullopt;
  return **row;
}

TicketNotice noticeOf(const Row& ticket, const std::string& userName, std::string content, int64_t at) {
  const int64_t priority = toInt64(ticket.at("priority"));
  const TicketBadge pri = ticketPriorityMeta(priority);
  return TicketNotice{.ticketID = toInt64(ticket.at("id")),
                      .ticketNo = toString(ticket.at("ticket_no")),
                      .title = toString(ticket.at("title")),
                      .categoryLabel = ticketCategoryLabel(utf8::trimmedCopy(toString(ticket.at("category")))),
                      .userName = userName,
                      .priorityLabel = pri.label,
                      .priorityClass = pri.cssClass,
                      .content = std::move(content),
                      .createdAt = at};
}

}  // namespace

void HandleAPIUserTicketList(http::Request& req, http::Response& res) {
  auto call = beginMemberCall(req, res, "GET");
  if (!call) return;
  SqlRunner& db = *call->db;
  const http::Values& q = req.query();
  const int64_t page = parsePageNumber(q.get("page"));
  const TicketFilter filter = ticketFilterFrom(q.get("status"), q.get("category"));
  const int64_t total = countUserTickets(db, call->user.ID, filter);
  auto rows = listUserTickets(db, call->user.ID, filter, page, kPageSize);
  if (!rows) {
    if (debugOn()) logf("[ticket list] %s", rows.error().message.c_str());
    return refuse(res, 500, "ticket_err_query");
  }
  jsonPayload(res, true,
              Map{{"tickets", std::move(*rows)},
                  {"total", total},
                  {"page", page},
                  {"page_size", kPageSize},
                  {"total_pages", std::max<int64_t>(1, (total + kPageSize - 1) / kPageSize)},
                  {"unread_count", apiUserTicketUnreadCount(db, call->user.ID)}});
}

void HandleAPIUserTicketCreate(http::Request& req, http::Response& res) {
  auto call = beginMemberCall(req, res, "POST");
  if (!call) return;
  const http::Values& form = req.form();
  const std::string category(utf8::trimmedCopy(form.get("category")));
  const TicketText title = checkTicketText(form.get("title"));
  const TicketText content = checkTicketText(form.get("content"));
  const int64_t priority = parseIntInRange(form.get("priority"), 1, 4).value_or(2);

  if (!isTicketCategory(category)) return refuse(res, 400, "ticket_err_category");
  if (title.problem == TicketTextProblem::HtmlOnly || content.problem == TicketTextProblem::HtmlOnly) {
    return refuse(res, 400, "plain_text_no_html");
  }
  if (title.text.empty()) return refuse(res, 400, "ticket_err_title");
  if (title.text.size() >= 256) return refuse(res, 400, "ticket_err_title_len");
  if (refuseText(res, content.problem, "ticket_err_content")) return;

  const std::string ticketNo = generateTicketNo();
  const int64_t now = std::time(nullptr);
  std::string limitedBy;
  int64_t ticketID = 0;
  Status stored = withRequesterLock(*call->db, "vt_ticket_create_" + std::to_string(call->user.ID),
                                    [&](SqlRunner& db) -> Status {
                                      limitedBy = ticketCreateRateLimited(db, call->user.ID, now);
                                      if (!limitedBy.empty()) return {};
                                      auto id = db.InsertPrepared(
                                          "INSERT INTO vt_tickets (ticket_no, user_id, category, title, content, "
                                          "status, priority, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?)",
                                          {ticketNo, call->user.ID, category, title.text, content.text, priority, now,
                                           now});
                                      if (!id) return std::unexpected(id.error());
                                      ticketID = *id;
                                      return {};
                                    });
  if (!stored) {
    if (debugOn()) logf("[ticket create] %s", stored.error().message.c_str());
    return refuse(res, 500, "ticket_err_create");
  }
  if (!limitedBy.empty()) {
    if (debugOn()) logf("[ticket create] rate limited user_id=%lld reason=%s", static_cast<long long>(call->user.ID),
                        limitedBy.c_str());
    return refuse(res, 429, ticketCreateRateLimitMessage(limitedBy));
  }
  const Row ticket{{"id", ticketID}, {"ticket_no", ticketNo}, {"title", title.text}, {"category", category},
                   {"priority", priority}};
  NotifyAdminNewTicket(noticeOf(ticket, call->user.Username, content.text, now));
  jsonPayload(res, true, Map{{"ticket_id", ticketID}, {"ticket_no", ticketNo}, {"message", T("ticket_ok_created")}});
}

void HandleAPIUserTicketDetail(http::Request& req, http::Response& res) {
  auto call = beginMemberCall(req, res, "GET");
  if (!call) return;
  SqlRunner& db = *call->db;
  const int64_t id = parseDecimal(req.query().get("id")).value_or(0);
  if (id < 1) return refuse(res, 400, "ticket_err_id");
  auto ticket = ownTicket(db, id, call->user.ID);
  if (!ticket) return refuse(res, 404, "ticket_err_not_found");

  const int64_t now = std::time(nullptr);
  auto unread = db.GetOnePrepared(
      "SELECT COUNT(*) FROM vt_ticket_replies WHERE ticket_id = ? AND is_admin = 1 AND is_read = 0", {id});
  const int64_t unreadCount = unread ? toInt64(*unread) : 0;
  (void)db.UpdatePrepared(
      "UPDATE vt_ticket_replies SET is_read = 1, read_at = ? WHERE ticket_id = ? AND is_admin = 1 AND is_read = 0",
      {now, id});
  (void)db.UpdatePrepared("UPDATE vt_tickets SET updated_at = ? WHERE id = ?", {now, id});

  auto replies = db.GetAllPrepared(
      "SELECT r.id, r.user_id, r.content, r.is_admin, r.created_at, u.username FROM vt_ticket_replies r "
      "LEFT JOIN vt_users u ON u.id = r.user_id WHERE r.ticket_id = ? ORDER BY r.created_at ASC, r.id ASC",
      {id});
  if (!replies) return refuse(res, 500, "ticket_err_replies");
  List entries;
  for (const Row& r : *replies) {
    const bool staff = toInt64(r.at("is_admin")) == 1;
    std::string name = staff ? T("ticket_label_staff") : toString(r.at("username"));
    if (!staff && r.at("username").isNull()) name = T("ticket_label_user");
    const int64_t createdAt = toInt64(r.at("created_at"));
    entries.emplace_back(Map{{"id", toInt64(r.at("id"))},
                             {"user_id", toInt64(r.at("user_id"))},
                             {"username", name},
                             {"content", toString(r.at("content"))},
                             {"is_admin", staff ? 1 : 0},
                             {"created_at", createdAt},
                             {"created_at_str", ticketFormatTime(createdAt)}});
  }
  const Row& t = *ticket;
  const int64_t createdAt = toInt64(t.at("created_at"));
  const int64_t updatedAt = toInt64(t.at("updated_at"));
  Map out{{"id", id},
          {"ticket_no", toString(t.at("ticket_no"))},
          {"title", toString(t.at("title"))},
          {"content", toString(t.at("content"))},
          {"created_at", createdAt},
          {"created_at_str", ticketFormatTime(createdAt)},
          {"updated_at", updatedAt},
          {"updated_at_str", ticketFormatTime(updatedAt)},
          {"replies", std::move(entries)},
          {"has_new_reply", unreadCount > 0}};
  addTicketLabels(out, t);
  jsonPayload(res, true, std::move(out));
}

void HandleAPIUserTicketReply(http::Request& req, http::Response& res) {
  auto call = beginMemberCall(req, res, "POST");
  if (!call) return;
  SqlRunner& db = *call->db;
  const http::Values& form = req.form();
  const int64_t id = parseDecimal(form.get("ticket_id")).value_or(0);
  const TicketText content = checkTicketText(form.get("content"));
  if (id <= 0) return refuse(res, 400, "ticket_err_id");
  if (refuseText(res, content.problem, "ticket_err_reply_empty")) return;
  auto ticket = ownTicket(db, id, call->user.ID);
  if (!ticket) return refuse(res, 404, "ticket_err_not_found");
  const int64_t status = toInt64(ticket->at("status"));
  if (status == kTicketClosed) return refuse(res, 400, "ticket_err_closed_reply");

  const int64_t now = std::time(nullptr);
  auto inserted = db.InsertPrepared(
      "INSERT INTO vt_ticket_replies (ticket_id, user_id, content, is_admin, is_read, created_at) "
      "VALUES (?, ?, ?, 0, 0, ?)",
      {id, call->user.ID, content.text, now});
  if (!inserted) return refuse(res, 500, "ticket_err_reply");
  if (auto r = db.UpdatePrepared(
          "UPDATE vt_tickets SET last_reply_at = ?, last_reply_user_id = ?, updated_at = ? WHERE id = ?",
          {now, call->user.ID, now, id});
      !r && debugOn()) {
    logf("[ticket reply] update ticket: %s", r.error().message.c_str());
  }
  if (status == 3) (void)db.UpdatePrepared("UPDATE vt_tickets SET status = 2 WHERE id = ? AND status = 3", {id});
  NotifyAdminTicketUserReply(noticeOf(*ticket, call->user.Username, content.text, now));
  jsonPayload(res, true, Map{{"message", T("ticket_ok_reply")}});
}

void HandleAPIUserTicketClose(http::Request& req, http::Response& res) {
  auto call = beginMemberCall(req, res, "POST");
  if (!call) return;
  SqlRunner& db = *call->db;
  const int64_t id = parseDecimal(req.form().get("id")).value_or(0);
  if (id <= 0) return refuse(res, 400, "ticket_err_id");
  auto ticket = ownTicket(db, id, call->user.ID);
  if (!ticket) return refuse(res, 404, "ticket_err_not_found");
  if (toInt64(ticket->at("status")) == kTicketClosed) return refuse(res, 400, "ticket_err_already_closed");
  auto closed = db.UpdatePrepared("UPDATE vt_tickets SET status = 4, updated_at = ? WHERE id = ? AND user_id = ?",
                                  {static_cast<int64_t>(std::time(nullptr)), id, call->user.ID});
  if (!closed) return refuse(res, 500, "ticket_err_close");
  jsonPayload(res, true, Map{{"message", T("ticket_ok_close")}});
}

void HandleAPIUserTicketUnreadCount(http::Request& req, http::Response& res) {
  auto call = beginMemberCall(req, res, "GET");
  if (!call) return;
  jsonPayload(res, true, Map{{"unread_count", apiUserTicketUnreadCount(*call->db, call->user.ID)}});
}

}  // namespace vt
