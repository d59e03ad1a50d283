#include "helpdesk/inquiry_screens.h"

#include "core/config/config_store.h"
#include "db/convert.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "helpdesk/inquiry_rules.h"
#include "helpdesk/ticket_values.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/admin/admin_action_log.h"

namespace vt {

namespace {

constexpr int64_t kPageSize = 20;

std::string trimmed(std::string_view s) { return std::string(utf8::trimSpace(s)); }

std::string requesterName(const Row& row) {
  const int64_t userID = toInt64(row.at("user_id"));
  if (userID == 0) return "游客";
  if (row.at("user_name").isNull()) return "#" + std::to_string(userID);
  return trimmed(toString(row.at("user_name")));
}

Map adminSourceInquiryListRow(const Row& row) {
  const int64_t status = toInt64(row.at("status"));
  const InquiryStatusMeta meta = sourceInquiryStatusMeta(status);
  const int64_t createdAt = toInt64(row.at("created_at"));
  return Map{{"id", toInt64(row.at("id"))},
             {"user_id", toInt64(row.at("user_id"))},
             {"user_name", requesterName(row)},
             {"contact", toString(row.at("contact"))},
             {"description_preview", sourceInquiryPreview(toString(row.at("description")))},
             {"ip", trimmed(toString(row.at("ip")))},
             {"status", status},
             {"status_text", meta.text},
             {"status_class", meta.cssClass},
             {"created_at", createdAt},
             {"created_at_str", ticketFormatTime(createdAt)}};
}

}  // namespace

void adminSourceInquiries(http::Response& res, const http::Request& req, const SessionUser&) {
  if (req.method != "GET") return res.error(405, "method");
  auto db = GetDB();
  if (!db) return res.error(500, "数据库不可用");
  const http::Values& q = req.query();
  const std::string keyword = trimmed(q.get("keyword"));
  const std::string status = trimmed(q.get("status"));
  const int64_t page = parsePageNumber(trimmed(q.get("page")));

  std::string where = " WHERE 1 = 1";
  SqlArgs args;
  if (!keyword.empty()) {
    where += " AND (s.contact LIKE ? OR s.description LIKE ?)";
    args.insert(args.end(), {"%" + keyword + "%", "%" + keyword + "%"});
  }
  if (auto st = parseIntInRange(status, 1, 3)) {
    where += " AND s.status = ?";
    args.push_back(*st);
  }
  auto counted = db->GetOnePrepared("SELECT COUNT(*) FROM vt_source_inquiries s" + where, args);
  const int64_t total = counted ? toInt64(*counted) : 0;
  SqlArgs pageArgs = args;
  pageArgs.push_back(kPageSize);
  pageArgs.push_back((page - 1) * kPageSize);
  auto rows = db->GetAllPrepared(
      "SELECT s.id, s.user_id, s.contact, s.description, s.ip, s.status, s.created_at, u.username AS user_name "
      "FROM vt_source_inquiries s LEFT JOIN vt_users u ON u.id = s.user_id" +
          where + " ORDER BY s.created_at DESC, s.id DESC LIMIT ? OFFSET ?",
      pageArgs);
  if (!rows) {
    auto config = GetConfig();
    if (config && config->app.debug) logf("[admin source_inquiries] %s", rows.error().message.c_str());
    return res.redirect(
        req, "/admin?flash=" + http::queryEscape("无法读取求购意向表，请确认已执行 database.sql / database_update.sql。"),
        302);
  }
  List list;
  for (const Row& row : *rows) list.emplace_back(adminSourceInquiryListRow(row));
  const int64_t totalPages = std::max<int64_t>(1, (total + kPageSize - 1) / kPageSize);
  Map data{{"Active", "source_inquiries"},
           {"Rows", std::move(list)},
           {"Total", total},
           {"Page", page},
           {"PageSize", kPageSize},
           {"TotalPages", totalPages},
           {"Keyword", keyword},
           {"StatusFilter", status},
           {"HasPrev", page > 1 && total > 0},
           {"HasNext", total > 0 && page < totalPages},
           {"PrevPage", page - 1},
           {"NextPage", page + 1}};
  renderHTML(res, "admin/source_inquiries.html",
             baseTemplateData(req, T("admin.source_inquiries.title"), "admin", std::move(data)));
}

void adminSourceInquiryDetailAPI(http::Response& res, const http::Request& req, const SessionUser&) {
  if (req.method != "GET") return res.error(405, "method");
  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  const int64_t id = parseDecimal(req.query().get("id")).value_or(0);
  if (id < 1) return jsonMsg(res, 400, false, "参数错误");
  auto row = db->GetRowPrepared(
      "SELECT s.id, s.user_id, s.contact, s.description, s.ip, s.user_agent, s.status, s.created_at, "
      "u.username AS user_name FROM vt_source_inquiries s LEFT JOIN vt_users u ON u.id = s.user_id WHERE s.id = ?",
      {id});
  if (!row) return jsonMsg(res, 500, false, "db");
  if (!*row) return jsonMsg(res, 404, false, "记录不存在");
  const Row& r = **row;
  const int64_t status = toInt64(r.at("status"));
  const InquiryStatusMeta meta = sourceInquiryStatusMeta(status);
  Map inquiry{{"id", id},
              {"user_id", toInt64(r.at("user_id"))},
              {"user_name", requesterName(r)},
              {"contact", toString(r.at("contact"))},
              {"description", toString(r.at("description"))},
              {"ip", trimmed(toString(r.at("ip")))},
              {"user_agent", trimmed(toString(r.at("user_agent")))},
              {"status", status},
              {"status_text", meta.text},
              {"status_class", meta.cssClass},
              {"created_at_str", ticketFormatTime(toInt64(r.at("created_at")))}};
  jsonPayload(res, true, Map{{"inquiry", std::move(inquiry)}});
}

void adminSourceInquiryStatus(http::Response& res, const http::Request& req, const SessionUser& admin) {
  if (req.method != "POST") return res.error(405, "method");
  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  const http::Values& form = req.form();
  const int64_t id = parseDecimal(form.get("inquiry_id")).value_or(0);
  const auto status = parseDecimal(form.get("status"));
  if (id < 1 || !status || *status < 1 || *status > 3) return jsonMsg(res, 400, false, "参数错误");
  auto owner = db->GetRowPrepared("SELECT user_id FROM vt_source_inquiries WHERE id = ?", {id});
  if (!owner) return jsonMsg(res, 500, false, "db");
  if (!*owner) return jsonMsg(res, 404, false, "记录不存在");
  auto updated = db->UpdatePrepared("UPDATE vt_source_inquiries SET status = ? WHERE id = ?", {*status, id});
  if (!updated) return jsonMsg(res, 500, false, "更新失败");
  writeAdminLog(db.get(), admin.ID, "source_inquiry.status", "source_inquiries",
                "id=" + std::to_string(id) + " user_id=" + std::to_string(toInt64((**owner).at("user_id"))) +
                    " status=" + std::to_string(*status),
                &req);
  jsonPayload(res, true, Map{{"message", "已更新状态"}});
}

}  // namespace vt
