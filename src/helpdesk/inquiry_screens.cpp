/*
 * Answers the back office's inquiry requests: the list as an HTML page, the detail and the status
 * change as JSON. The list handler counts the matching rows, fetches one page of them and passes
 * both to inquiryDeskData. The JSON handlers check their parameters, look the record up and return
 * at the first failure, with 400 for bad input, 404 for an unknown id and respondDeskError for a
 * database error. A status change is written to the admin log once the store has accepted it.
 */
#include "helpdesk/inquiry_screens.h"

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/web/json_reply.h"
#include "db/database.h"
#include "helpdesk/desk_failure.h"
#include "helpdesk/inquiry_desk_view.h"
#include "helpdesk/inquiry_rules.h"
#include "helpdesk/ticket_values.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/admin/admin_action_log.h"
#include "stores/inquiries/inquiry_store.h"

namespace vt::helpdesk {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// Used for the fetch and for the pager alike; if the two differed, the page count would not match
// the rows shown.
constexpr int64_t kInquiriesPageSize = 20;

}  // namespace

void adminSourceInquiries(http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  const http::Values& q = req.query();
  const std::string keyword = utf8::trimmedCopy(q.get("keyword"));
  const std::string status = utf8::trimmedCopy(q.get("status"));
  const int64_t page = parsePageNumber(utf8::trimmedCopy(q.get("page")));

  // The query gets the parsed status, while the page and its links keep the text as it was sent.
  const stores::InquiryQuery query{.keyword = keyword, .status = parseIntInRange(status, 1, 3)};
  auto total = stores::countInquiries(db, query);
  // A failed count becomes the error of rows, so the checks below need to look at rows alone, and
  // total is read only when it holds a value.
  auto rows = total ? stores::listInquiries(db, query, page, kInquiriesPageSize) : std::unexpected(total.error());
  // A missing table is kept apart from other errors: it leads back to the admin start page with a
  // hint to run the SQL scripts.
  if (!rows && !isTableMissing(rows.error())) return respondError(req, res, rows.error());
  if (!rows) {
    if (ctx.debug()) logf("[admin source_inquiries] %s", rows.error().message.c_str());
    return res.redirect(
        req,
        "/admin?flash=" + http::queryEscape("无法读取求购意向表，请确认已执行 database.sql / database_update.sql。"),
        302);
  }
  // The page number is left out here, because deskPager sets it for each link.
  http::Values filters;
  filters.add("keyword", keyword);
  filters.add("status", status);
  const InquiryDeskView view{.rows = std::move(*rows),
                             .keyword = keyword,
                             .statusFilter = status,
                             .pager = deskPager("/admin/source-inquiries", filters, page, *total, kInquiriesPageSize)};
  renderHTML(req, res, "admin/source_inquiries.html",
             baseTemplateData(req, T("admin.source_inquiries.title"), "admin", inquiryDeskData(view)));
}

void adminSourceInquiryDetailAPI(http::Request& req, http::Response& res, const MemberContext& ctx) {
  // A missing or unreadable id becomes 0 and is refused together with ids below 1.
  const int64_t id = parseDecimal(req.query().get("id")).value_or(0);
  if (id < 1) return jsonMsg(res, 400, false, "参数错误");
  auto inquiry = stores::findInquiry(ctx.db(), id);
  if (!inquiry) return respondDeskError(req, res, inquiry.error());
  // The result has two levels: the outer one fails on a database error, the inner one is empty
  // when no row has this id.
  if (!*inquiry) return jsonMsg(res, 404, false, "记录不存在");
  Map values = inquiryValues(**inquiry);
  // The full description and the user agent are added for the detail only; list rows carry a
  // preview instead.
  values.insert_or_assign("description", (*inquiry)->description);
  values.insert_or_assign("user_agent", utf8::trimmedCopy((*inquiry)->userAgent));
  jsonPayload(res, true, Map{{"inquiry", std::move(values)}});
}

void adminSourceInquiryStatus(http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  const http::Values& form = req.form();
  const int64_t id = parseDecimal(form.get("inquiry_id")).value_or(0);
  const auto status = parseDecimal(form.get("status"));
  // The range test must stay ahead of the cast to InquiryStatus below, so that no number outside 1
  // to 3 reaches the store.
  if (id < 1 || !status || *status < 1 || *status > 3) return jsonMsg(res, 400, false, "参数错误");
  // Read before the update, both to answer 404 for an unknown id and to have the user id for the
  // log entry.
  auto inquiry = stores::findInquiry(db, id);
  if (!inquiry) return respondDeskError(req, res, inquiry.error());
  if (!*inquiry) return jsonMsg(res, 404, false, "记录不存在");
  auto updated = stores::setInquiryStatus(db, id, static_cast<stores::InquiryStatus>(*status));
  if (!updated) return respondDeskError(req, res, updated.error());
  writeAdminLog(ctx, req, "source_inquiry.status", "source_inquiries",
                "id=" + std::to_string(id) + " user_id=" + std::to_string((*inquiry)->userID) +
                    " status=" + std::to_string(*status));
  jsonPayload(res, true, Map{{"message", "已更新状态"}});
}

}  // namespace vt::helpdesk
