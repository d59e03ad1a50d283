#include "catalogue/reports.h"

#include <ctime>
#include <string>

#include <boost/json.hpp>

#include "catalogue/item_path_ids.h"
#include "catalogue/item_published.h"
#include "core/session/request_context.h"
#include "core/chrome/json_fields.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/session/session_user.h"
#include "core/web/json_reply.h"
#include "platform/base/utf8.h"
#include "stores/reports/report_rows.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::core;

namespace {

struct ReportRequest {
  std::string reason;
  std::string detail;
};

Result<ReportRequest> decodeReportRequest(std::string_view body) {
  auto obj = json_fields::parseObject(body);
  if (!obj) return std::unexpected(obj.error());
  ReportRequest out;
  if (auto st = json_fields::readString(*obj, "reason", out.reason); !st) return std::unexpected(st.error());
  if (auto st = json_fields::readString(*obj, "detail", out.detail); !st) return std::unexpected(st.error());
  out.reason = std::string(utf8::trimSpace(out.reason));
  out.detail = std::string(utf8::trimSpace(out.detail));
  return out;
}

void handleAPIItemReportByID(http::Response& res, const http::Request& req, int64_t itemID) {
  const RequestContext* context = requireRequestContext(req, res);
  if (!context) return;
  const std::optional<SessionUser>& user = context->user();
  if (!user) return jsonMsg(res, 401, false, T("please_login"));
  if (req.body.size() > kReportBodyMaxBytes) return jsonMsg(res, 400, false, T("error_invalid_request"));
  auto body = decodeReportRequest(req.body);
  if (!body || body->reason.empty() || body->reason.size() > kReportReasonMaxBytes ||
      body->detail.size() > kReportDetailMaxBytes) {
    return jsonMsg(res, 400, false, T("error_invalid_request"));
  }
  Database* db = context->db().get();
  if (!db) return jsonMsg(res, 500, false, "db");
  if (!requirePublishedItemJSON(res, *db, itemID)) return;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  auto inserted = stores::insertItemReport(*db, user->ID, itemID, body->reason, body->detail, now);
  if (!inserted) return jsonMsg(res, 500, false, T("error_invalid_request"));
  // One open report per member and item is enough for the administrators; more only fill the list.
  if (!*inserted) return jsonMsg(res, 409, false, T("item_report_already_open"));
  jsonPayload(res, true, Map{{"ok", true}});
}

void reportRoute(http::Request& req, http::Response& res, int64_t itemID) {
  if (req.method != "POST") return res.error(405, "method");
  if (itemID <= 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  handleAPIItemReportByID(res, req, itemID);
}

}  // namespace

void HandleAPISoftItemReport(http::Request& req, http::Response& res) { reportRoute(req, res, itemIDFromRefPath(req)); }

void HandleAPIItemReport(http::Request& req, http::Response& res) { reportRoute(req, res, itemIDFromNumericPath(req)); }

}  // namespace vt::catalogue
