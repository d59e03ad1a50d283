#include <ctime>

#include "admin/admin_reply.h"
#include "admin/moderation_common.h"
#include "admin/moderation_screens.h"
#include "db/convert.h"
#include "db/transaction.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/admin/admin_action_log.h"
#include "stores/items/item_moderation.h"

namespace vt {

namespace {

constexpr std::string_view kScreen = "reports";

const ModerationList kReportList{
    .active = kScreen,
    .screen = kScreen,
    .alias = "r",
    .table = "vt_item_reports r",
    .joins = "LEFT JOIN vt_users u ON u.id = r.reporter_id LEFT JOIN vt_items i ON i.id = r.item_id",
    .columns = "r.*, COALESCE(u.username, '') AS reporter_name, COALESCE(i.title, '') AS item_title",
    .missingKey = "handlers.admin_more.missing_reports_table",
    .titleKey = "handlers.admin_more.reports_title",
    .templateName = "admin/reports.html",
};

// The side effect of the handling on the reported comment or item; rows changed.
Result<int64_t> applyReportAction(SqlRunner& db, std::string_view action, const Row& report, int64_t now) {
  if (action == "hide_comment") {
    const int64_t commentID = toInt64(report.at("comment_id"));
    if (commentID <= 0) return 0;
    return db.UpdatePrepared("UPDATE vt_item_comments SET status = 3, updated_at = ? WHERE id = ? AND status <> 3",
                             {now, commentID});
  }
  if (action == "offline_item") {
    const int64_t itemID = toInt64(report.at("item_id"));
    if (itemID <= 0) return 0;
    return stores::takePublishedItemOffline(db, itemID, now);
  }
  return 0;
}

void handleReport(http::Response& res, const http::Request& req, const SessionUser& admin, Database& db) {
  const int64_t id = formInteger(req, "id");
  if (id <= 0) return moderationReply(res, req, 400, moreText("bad_id"), kScreen);
  const int64_t status = clampInt(formInteger(req, "status"), 1, 3);
  std::string action(utf8::trimmedCopy(req.form().get("action_taken")));
  if (action.empty()) action = "noop";
  const std::string note = cutBytesAtCharBoundary(utf8::trimmedCopy(req.form().get("admin_note")), kReportNoteMaxBytes);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));

  bool missing = false;
  int64_t changed = 0;
  // The side effect and the report change together or not at all.
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    auto report = tx.GetRowPrepared(
        "SELECT target_type, item_id, comment_id FROM vt_item_reports WHERE id = ? LIMIT 1 FOR UPDATE", {id});
    if (!report) return std::unexpected(report.error());
    if (!*report) {
      missing = true;
      return {};
    }
    auto effect = applyReportAction(tx, action, **report, now);
    if (!effect) return std::unexpected(effect.error());
    auto updated = tx.UpdatePrepared(
        "UPDATE vt_item_reports SET status = ?, action_taken = ?, admin_note = ?, handler_id = ?, updated_at = ? "
        "WHERE id = ? AND NOT (status <=> ? AND action_taken <=> ? AND admin_note <=> ? AND handler_id <=> ?)",
        {status, action, note, admin.ID, now, id, status, action, note, admin.ID});
    if (!updated) return std::unexpected(updated.error());
    changed = *effect + *updated;
    return {};
  });
  if (!done) return moderationReply(res, req, 500, done.error().message, kScreen);
  if (missing) return moderationReply(res, req, 400, moreText("report_missing"), kScreen);
  if (changed == 0) return moderationReply(res, req, 200, moreText("unchanged"), kScreen);
  writeAdminLog(&db, admin.ID, "report.handle", "reports",
                strf("report_id=%lld action=%s", static_cast<long long>(id), action.c_str()), &req);
  moderationReply(res, req, 200, moreText("saved"), kScreen);
}

}  // namespace

void adminReports(http::Response& res, const http::Request& req, const SessionUser& admin) {
  auto db = GetDB();
  if (!db) return res.error(500, moreText("db_unavailable"));
  if (req.method != "POST") return renderModerationList(res, req, *db, kReportList);
  handleReport(res, req, admin, *db);
}

}  // namespace vt
