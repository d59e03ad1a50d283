#include "helpdesk/staff_desk.h"

#include <ctime>

#include "core/config/config_store.h"
#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "helpdesk/ticket_store.h"
#include "helpdesk/ticket_values.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/admin/admin_action_log.h"

namespace vt {

namespace {

constexpr int64_t kPageSize = 20;

bool debugOn() {
  auto config = GetConfig();
  return config && config->app.debug;
}

std::string trimmed(std::string_view s) { return std::string(utf8::trimSpace(s)); }

std::string orDash(std::string text) { return text.empty() ? "-" : text; }

// The WHERE clause of the list; the owner is joined as u.
std::string deskConditions(const std::string& keyword, const TicketFilter& filter, SqlArgs& args) {
  std::string sql = " WHERE 1 = 1";
  if (!keyword.empty()) {
    const std::string like = "%" + keyword + "%";
    sql += " AND (t.ticket_no LIKE ? OR t.title LIKE ? OR t.content LIKE ? OR u.username LIKE ?)";
    args.insert(args.end(), {like, like, like, like});
  }
  return sql + ticketFilterSQL(filter, args);
}

Map adminTicketListRow(const Row& row) {
  const int64_t createdAt = toInt64(row.at("created_at"));
  Map out{
      {"id", toInt64(row.at("id"))},
      {"ticket_no", toString(row.at("ticket_no"))},
      {"user_id", toInt64(row.at("user_id"))},
      {"user_name", orDash(trimmed(toString(row.at("user_name"))))},
      {"title", toString(row.at("title"))},
      {"content", toString(row.at("content"))},
      {"admin_name", orDash(trimmed(toString(row.at("admin_name"))))},
      {"reply_count", toInt64(row.at("reply_count"))},
      {"has_new_reply", toInt64(row.at("status")) != kTicketClosed && toInt64(row.at("unread_user_replies")) > 0},
      {"created_at", createdAt},
      {"created_at_str", ticketFormatTime(createdAt)},
      {"updated_at_str", ticketFormatTime(toInt64(row.at("updated_at")))},
      {"last_reply_at_str", ticketFormatTime(toInt64(row.at("last_reply_at")))},
  };
  addTicketLabels(out, row);
  return out;
}

std::optional<int64_t> positiveID(std::string_view text) {
  auto id = parseDecimal(text);
  if (!id || *id < 1) return std::nullopt;
  return id;
}

}  // namespace

void adminTickets(http::Response& res, const http::Request& req, const SessionUser&) {
  if (req.method != "GET") return res.error(405, "method");
  auto db = GetDB();
  if (!db) return res.error(500, "数据库不可用");
  const http::Values& q = req.query();
  const std::string keyword = trimmed(q.get("keyword"));
  const std::string status = trimmed(q.get("status"));
  const std::string category = trimmed(q.get("category"));
  const int64_t page = parsePageNumber(q.get("page"));
  const TicketFilter filter = ticketFilterFrom(status, category);

  SqlArgs countArgs;
  const std::string where = deskConditions(keyword, filter, countArgs);
  auto counted = db->GetOnePrepared(
      "SELECT COUNT(*) FROM vt_tickets t LEFT JOIN vt_users u ON u.id = t.user_id" + where, countArgs);
  const int64_t total = counted ? toInt64(*counted) : 0;

  SqlArgs args = countArgs;
  args.push_back(kPageSize);
  args.push_back((page - 1) * kPageSize);
  auto rows = db->GetAllPrepared(
      "SELECT t.id, t.ticket_no, t.user_id, t.title, t.content, t.category, t.status, t.priority, t.created_at, "
      "t.updated_at, t.last_reply_at, u.username AS user_name, a.username AS admin_name, "
      "(SELECT COUNT(*) FROM vt_ticket_replies r WHERE r.ticket_id = t.id) AS reply_count, "
      "(SELECT COUNT(*) FROM vt_ticket_replies r WHERE r.ticket_id = t.id AND r.is_admin = 0 AND r.is_read = 0) "
      "AS unread_user_replies FROM vt_tickets t LEFT JOIN vt_users u ON u.id = t.user_id "
      "LEFT JOIN vt_users a ON a.id = t.admin_id AND t.admin_id > 0" +
          where + " ORDER BY t.priority DESC, t.created_at DESC, t.id DESC LIMIT ? OFFSET ?",
      args);
  if (!rows) {
    if (debugOn()) logf("[admin tickets] %s", rows.error().message.c_str());
    return res.redirect(req, "/admin?flash=" + http::queryEscape("请先执行 database_update.sql 创建工单表。"), 302);
  }
  List list;
  for (const Row& row : *rows) list.emplace_back(adminTicketListRow(row));
  const int64_t totalPages = std::max<int64_t>(1, (total + kPageSize - 1) / kPageSize);
  Map data{
      {"Active", "tickets"},
      {"Rows", std::move(list)},
      {"Total", total},
      {"Page", page},
      {"PageSize", kPageSize},
      {"TotalPages", totalPages},
      {"Keyword", keyword},
      {"StatusFilter", status},
      {"CategoryFilter", category},
      {"HasPrev", total >= 1 && page >= 2},
      {"HasNext", total >= 1 && page < totalPages},
      {"PrevPage", page - 1},
      {"NextPage", page + 1},
  };
  renderHTML(res, "admin/tickets.html", baseTemplateData(req, T("admin.tickets.title"), "admin", std::move(data)));
}

void adminTicketDetailAPI(http::Response& res, const http::Request& req, const SessionUser&) {
  if (req.method != "GET") return res.error(405, "method");
  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  auto id = positiveID(req.query().get("id"));
  if (!id) return jsonMsg(res, 400, false, "参数错误");
  auto ticket = db->GetRowPrepared(
      "SELECT t.id, t.ticket_no, t.user_id, t.category, t.title, t.content, t.status, t.priority, t.created_at, "
      "t.updated_at, u.username AS user_name FROM vt_tickets t LEFT JOIN vt_users u ON u.id = t.user_id "
      "WHERE t.id = ?",
      {*id});
  if (!ticket || !*ticket) return jsonMsg(res, 404, false, "工单不存在");
  (void)db->UpdatePrepared(
      "UPDATE vt_ticket_replies SET is_read = 1, read_at = ? WHERE ticket_id = ? AND is_admin = 0 AND is_read = 0",
      {static_cast<int64_t>(std::time(nullptr)), *id});
  auto replies = db->GetAllPrepared(
      "SELECT r.id, r.user_id, r.content, r.is_admin, r.created_at, u.username AS user_name FROM vt_ticket_replies r "
      "LEFT JOIN vt_users u ON u.id = r.user_id WHERE r.ticket_id = ? ORDER BY r.created_at ASC, r.id ASC",
      {*id});
  if (!replies) return jsonMsg(res, 500, false, "读取回复失败");

  List entries;
  for (const Row& r : *replies) {
    const bool staff = toInt64(r.at("is_admin")) == 1;
    entries.emplace_back(Map{{"id", toInt64(r.at("id"))},
                             {"user_id", toInt64(r.at("user_id"))},
                             {"user_name", orDash(staff ? T("ticket_label_staff") : trimmed(toString(r.at("user_name"))))},
                             {"content", toString(r.at("content"))},
                             {"is_admin", staff ? 1 : 0},
                             {"created_at_str", ticketFormatTime(toInt64(r.at("created_at")))}});
  }
  const Row& t = **ticket;
  Map data{{"id", *id},
           {"ticket_no", toString(t.at("ticket_no"))},
           {"user_id", toInt64(t.at("user_id"))},
           {"user_name", trimmed(toString(t.at("user_name")))},
           {"title", toString(t.at("title"))},
           {"content", toString(t.at("content"))},
           {"created_at_str", ticketFormatTime(toInt64(t.at("created_at")))},
           {"updated_at_str", ticketFormatTime(toInt64(t.at("updated_at")))}};
  addTicketLabels(data, t);
  jsonPayload(res, true, Map{{"ticket", std::move(data)}, {"replies", std::move(entries)}});
}

void adminTicketReply(http::Response& res, const http::Request& req, const SessionUser& admin) {
  if (req.method != "POST") return res.error(405, "method");
  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  const http::Values& form = req.form();
  const int64_t id = parseDecimal(form.get("ticket_id")).value_or(0);
  const TicketText content = checkTicketText(form.get("content"));
  if (id <= 0) return jsonMsg(res, 400, false, "请填写回复内容");
  switch (content.problem) {
    case TicketTextProblem::None: break;
    case TicketTextProblem::HtmlOnly: return jsonMsg(res, 400, false, T("plain_text_no_html"));
    case TicketTextProblem::Empty: return jsonMsg(res, 400, false, "请填写回复内容");
    case TicketTextProblem::TooLong: return jsonMsg(res, 400, false, T("ticket_err_content_len"));
  }
  auto ticket = db->GetRowPrepared("SELECT id, user_id, ticket_no, title, status FROM vt_tickets WHERE id = ?", {id});
  if (!ticket || !*ticket) return jsonMsg(res, 404, false, "工单不存在");
  const int64_t now = std::time(nullptr);
  auto inserted = db->InsertPrepared(
      "INSERT INTO vt_ticket_replies (ticket_id, user_id, content, is_admin, is_read, created_at) "
      "VALUES (?, ?, ?, 1, 0, ?)",
      {id, admin.ID, content.text, now});
  if (!inserted) return jsonMsg(res, 500, false, "回复失败");
  if (auto r = db->UpdatePrepared(
          "UPDATE vt_tickets SET last_reply_at = ?, last_reply_user_id = ?, updated_at = ? WHERE id = ?",
          {now, admin.ID, now, id});
      !r && debugOn()) {
    logf("[admin ticket reply] %s", r.error().message.c_str());
  }
  if (toInt64((**ticket).at("status")) == 1) {
    if (auto r = db->UpdatePrepared("UPDATE vt_tickets SET status = 2, admin_id = ? WHERE id = ? AND status = 1",
                                    {admin.ID, id});
        !r && debugOn()) {
      logf("[admin ticket reply status] %s", r.error().message.c_str());
    }
  }
  writeAdminLog(db.get(), admin.ID, "ticket.reply", "tickets",
                "ticket_id=" + std::to_string(id) + " user_id=" + std::to_string(toInt64((**ticket).at("user_id"))),
                &req);
  jsonPayload(res, true, Map{{"message", "回复成功"}});
}

void adminTicketStatus(http::Response& res, const http::Request& req, const SessionUser& admin) {
  if (req.method != "POST") return res.error(405, "method");
  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  const http::Values& form = req.form();
  auto id = positiveID(form.get("ticket_id"));
  auto status = parseDecimal(form.get("status"));
  if (!id || !status || *status < 1 || *status > 4) return jsonMsg(res, 400, false, "参数错误");
  auto exists = db->GetOnePrepared("SELECT id FROM vt_tickets WHERE id = ?", {*id});
  if (!exists || exists->isNull()) return jsonMsg(res, 404, false, "工单不存在");
  const int64_t now = std::time(nullptr);
  auto updated = *status == 2
                     ? db->UpdatePrepared("UPDATE vt_tickets SET status = 2, admin_id = ?, updated_at = ? WHERE id = ?",
                                          {admin.ID, now, *id})
                     : db->UpdatePrepared("UPDATE vt_tickets SET status = ?, updated_at = ? WHERE id = ?",
                                          {*status, now, *id});
  if (!updated) return jsonMsg(res, 500, false, "更新失败");
  writeAdminLog(db.get(), admin.ID, "ticket.status", "tickets",
                "ticket_id=" + std::to_string(*id) + " status=" + std::to_string(*status), &req);
  jsonPayload(res, true, Map{{"message", "已更新状态"}});
}

void HandleAPIAdminTicketUnreadCount(http::Request& req, http::Response& res) {
  if (req.method != "GET") return res.error(405, "method");
  auto user = GetSessionUser(req);
  if (!user) return jsonMsg(res, 401, false, T("please_login"));
  if (user->Role != 1) return jsonMsg(res, 403, false, "无权访问");
  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  jsonPayload(res, true,
              Map{{"unread_count", apiAdminTicketUnreadUserReplies(*db)},
                  {"pending_tickets", apiAdminTicketPendingCount(*db)}});
}

}  // namespace vt
