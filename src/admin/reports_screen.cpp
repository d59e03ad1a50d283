/*
 * Lists user reports for moderation and records how an administrator handled one. Handling can
 * also hide the reported comment or take the reported item offline. handleReport normalises the
 * form, then reads the report, applies the side effect and updates the report inside one
 * transaction. The reply and the log entry come after it, based on the two values the transaction
 * body leaves behind: missing and changed.
 */
#include <ctime>

#include "admin/admin_reply.h"
#include "admin/moderation_common.h"
#include "admin/moderation_screens.h"
#include "core/view/error_reply.h"
#include "db/convert.h"
#include "db/transaction.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"
#include "stores/comments/comment_moderation.h"
#include "stores/items/item_moderation.h"
#include "stores/reports/report_rows.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr std::string_view kReportsScreen = "reports";

// The fields the list's template reads of a report.
Value reportShown(const stores::ReportForModeration& r) {
  return Map{{"id", r.id},
             {"reporter_id", r.reporterID},
             {"item_id", r.itemID},
             {"comment_id", r.commentID},
             {"reason", r.reason},
             {"detail", r.detail},
             {"status", r.status},
             {"action_taken", r.actionTaken},
             {"admin_note", r.adminNote},
             {"created_at", r.createdAt},
             {"reporter_name", r.reporterName},
             {"item_title", r.itemTitle}};
}

const ModerationList kReportList{
    .active = kReportsScreen,
    .screen = kReportsScreen,
    .read = moderationReader(stores::listReportsForModeration, reportShown),
    .missingKey = "handlers.admin_more.missing_reports_table",
    .titleKey = "handlers.admin_more.reports_title",
    .templateName = "admin/reports.html",
};

// The side effect of the handling on the reported comment or item; rows changed.
Result<int64_t> applyReportAction(SqlRunner& db, std::string_view action, const stores::ReportSubject& report,
                                  int64_t now) {
  // The ids come from the stored report and not from the form, so a request can only act on what
  // was reported. An id of 0 or less means the report has no such subject and counts as zero rows
  // changed, not as an error.
  if (action == "hide_comment") {
    if (report.commentID <= 0) return 0;
    return stores::hideItemComment(db, report.commentID, now);
  }
  if (action == "offline_item") {
    const int64_t itemID = report.itemID;
    if (itemID <= 0) return 0;
    return stores::takePublishedItemOffline(db, itemID, now);
  }
  // Every other action, "noop" included, touches neither comment nor item; the caller still stores
  // its name with the report.
  return 0;
}

void handleReport(const http::Request& req, http::Response& res, const MemberContext& ctx) {
  const int64_t id = formInteger(req, "id");
  if (id <= 0) return moderationReply(req, res, 400, moreText("bad_id"), kReportsScreen);
  // Clamped to 1..3, so a submitted 0 is stored as 1 and a 9 as 3.
  const int64_t status = clampInt(formInteger(req, "status"), 1, 3);
  std::string action(utf8::trimmedCopy(req.form().get("action_taken")));
  if (action.empty()) action = "noop";
  const std::string note = cutBytesAtCharBoundary(utf8::trimmedCopy(req.form().get("admin_note")), kReportNoteMaxBytes);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));

  bool missing = false;
  int64_t changed = 0;
  // The side effect and the report change together or not at all.
  Status done = withTransaction(ctx.db(), [&](Transaction& tx) -> Status {
    // Set again inside the body, so that the outcome depends on this run alone and not on what the
    // variable held before.
    missing = false;
    auto report = stores::lockReportSubject(tx, id);
    if (!report) return std::unexpected(report.error());
    if (!*report) {
      // An absent report is not a database failure: the body ends normally with nothing written,
      // and the flag leads to the 400 reply below.
      missing = true;
      return {};
    }
    auto effect = applyReportAction(tx, action, **report, now);
    // Returning the error makes the whole transaction fail, so the report is not marked as handled
    // when its side effect did not work.
    if (!effect) return std::unexpected(effect.error());
    auto updated = stores::updateReportHandling(tx, id, {status, action, note, ctx.user().ID}, now);
    if (!updated) return std::unexpected(updated.error());
    // Both counts are added, so either change is enough for "saved". With an effect of 0 rows and
    // an updated report of 1 row the sum is 1.
    changed = *effect + *updated;
    return {};
  });
  if (!done) return respondError(req, res, done.error());
  if (missing) return moderationReply(req, res, 400, moreText("report_missing"), kReportsScreen);
  // Nothing was changed, so this leaves before the admin log is written.
  if (changed == 0) return moderationReply(req, res, 200, moreText("unchanged"), kReportsScreen);
  writeAdminLog(ctx, req, "report.handle", "reports",
                strf("report_id=%lld action=%s", static_cast<long long>(id), action.c_str()));
  moderationReply(req, res, 200, moreText("saved"), kReportsScreen);
}

}  // namespace

void adminReports(http::Request& req, http::Response& res, const MemberContext& ctx) {
  renderModerationList(req, res, ctx.db(), kReportList);
}

void adminReportActions(http::Request& req, http::Response& res, const MemberContext& ctx) {
  handleReport(req, res, ctx);
}

}  // namespace vt::admin
