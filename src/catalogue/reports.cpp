/*
 * Stores a signed-in member's report of an item. The two handlers differ only in how they get the
 * item id from the path, and both pass it to reportItem. There the id and the body are checked
 * before the published state is looked up and the row inserted, and a step that fails ends the
 * request with its own reply.
 */
#include "catalogue/reports.h"

#include <boost/json.hpp>
#include <ctime>
#include <string>

#include "catalogue/item_path_ids.h"
#include "catalogue/item_published.h"
#include "core/chrome/json_fields.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/database.h"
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
  // A field that readString rejects fails the whole body, so no half-filled request gets through.
  if (auto st = json_fields::readString(*obj, "reason", out.reason); !st) return std::unexpected(st.error());
  if (auto st = json_fields::readString(*obj, "detail", out.detail); !st) return std::unexpected(st.error());
  // Trimming comes before the checks in reportItem, so a reason of spaces counts as empty and
  // padding does not count towards the limits.
  out.reason = std::string(utf8::trimSpace(out.reason));
  out.detail = std::string(utf8::trimSpace(out.detail));
  return out;
}

void reportItem(http::Request& req, http::Response& res, const MemberContext& ctx, int64_t itemID) {
  if (itemID <= 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  auto body = decodeReportRequest(req.body);
  // The test of body comes first because the others dereference it. The limits count bytes: a
  // reason of 85 three-byte characters just fits in 255. An empty detail is accepted.
  if (!body || body->reason.empty() || body->reason.size() > kReportReasonMaxBytes ||
      body->detail.size() > kReportDetailMaxBytes) {
    return jsonMsg(res, 400, false, T("error_invalid_request"));
  }
  Database& db = ctx.db();
  if (!requirePublishedItemJSON(req, res, db, itemID)) return;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  auto inserted = stores::insertItemReport(db, ctx.user().ID, itemID, body->reason, body->detail, now);
  // The outer result tells whether the statement failed, the inner one whether a row was added.
  if (!inserted) return respondError(req, res, inserted.error());
  // One open report per member and item is enough for the administrators; more only fill the list.
  if (!*inserted) return jsonMsg(res, 409, false, T("item_report_already_open"));
  jsonPayload(res, true, Map{{"ok", true}});
}

}  // namespace

void HandleAPISoftItemReport(http::Request& req, http::Response& res, const MemberContext& ctx) {
  reportItem(req, res, ctx, itemIDFromRefPath(req, ctx));
}

void HandleAPIItemReport(http::Request& req, http::Response& res, const MemberContext& ctx) {
  reportItem(req, res, ctx, itemIDFromNumericPath(req));
}

}  // namespace vt::catalogue
