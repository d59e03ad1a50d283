/*
 * Builds the list page and the replies that the moderation screens share. A screen describes
 * itself with a ModerationList; the status and page come from the query, the list's reader fetches
 * the rows, and the pager and template data are made from the result. After a change, the reply
 * helpers send the outcome back to the screen's own path. Nothing is kept between requests.
 */
#include "admin/moderation_common.h"

#include <algorithm>

#include "admin/admin_list_view.h"
#include "admin/admin_reply.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "db/convert.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::core;

namespace {

constexpr int64_t kModerationPageSize = 30;
// Keeps the offset well inside 64 bits whatever page is asked for.
constexpr int64_t kMaxPage = 10'000'000;

// Keeps the status filter while paging: page 2 with status "1" ends in "?page=2&status=1". The
// status is the visitor's text, so it is escaped; an empty one is left out.
std::string listURL(std::string_view screen, const std::string& status, int64_t page) {
  std::string url = "/admin/" + std::string(screen) + "?page=" + std::to_string(page);
  if (!status.empty()) url += "&status=" + http::queryEscape(status);
  return url;
}

}  // namespace

std::string moreText(std::string_view key) { return T("handlers.admin_more." + std::string(key)); }

int64_t formInteger(const http::Request& req, std::string_view name) {
  return parseInt64Clamped(utf8::trimmedCopy(req.form().get(name)));
}

// `low` must not be greater than `high`, as std::clamp requires.
int64_t clampInt(int64_t value, int64_t low, int64_t high) { return std::clamp(value, low, high); }

struct ModerationListView {
  AdminList<Value> rows;  // as the screen shows its records
  std::string statusFilter;
};

Map moderationListData(const ModerationListView& view) {
  // The reader has already turned the records into template values, so the row function passes
  // them through unchanged.
  Map data = adminListData(view.rows, [](const Value& row) { return row; });
  data.insert_or_assign("QStatus", view.statusFilter);
  return data;
}

void renderModerationList(const http::Request& req, http::Response& res, Database& db, const ModerationList& list,
                          Map extra) {
  const std::string status(utf8::trimmedCopy(req.query().get("status")));
  // At the cap of 10,000,000 the offset is 9,999,999 * 30 = 299,999,970.
  const int64_t page = std::min(adminPageNumber(req), kMaxPage);
  std::optional<int64_t> filter;
  // Empty and "all" both leave the filter unset, so the reader is asked for no particular status.
  // The text itself is kept as typed, apart from trimming, for the page links and the filter
  // field.
  if (!status.empty() && status != "all") filter = parseInt64Clamped(status);
  auto listed = list.read(db, filter, kModerationPageSize, (page - 1) * kModerationPageSize);
  // Goes to the back office's home page, not back to this list, whose next read could fail the
  // same way and redirect again.
  if (!listed) return res.redirect(req, withFlash("/admin", T(list.missingKey)), 302);
  const int64_t pages = adminTotalPages(listed->total, kModerationPageSize);
  // With 3 pages, page 1 has only a next link and page 3 only a previous one. A page past the end
  // still gets its previous link.
  const ModerationListView view{
      .rows = {.rows = std::move(listed->rows),
               .pager = {.total = listed->total,
                         .page = page,
                         .pageSize = kModerationPageSize,
                         .totalPages = pages,
                         .prevURL = page > 1 ? listURL(list.screen, status, page - 1) : std::string(),
                         .nextURL = page < pages ? listURL(list.screen, status, page + 1) : std::string()}},
      .statusFilter = status};
  Map data = moderationListData(view);
  data.merge(extra);
  renderHTML(req, res, std::string(list.templateName),
             baseTemplateData(req, T(list.titleKey), "admin", adminScreenData(req, list.active, std::move(data))));
}

void moderationReply(const http::Request& req, http::Response& res, int status, std::string_view message,
                     std::string_view screen) {
  adminActionReply(req, res, status, message, "/admin/" + std::string(screen));
}

void replyNothingChanged(const http::Request& req, http::Response& res, const Result<bool>& exists,
                         std::string_view missingKey, std::string_view screen) {
  // If the existence check itself failed, neither "unchanged" nor "missing" can be claimed, so the
  // error is reported.
  if (!exists) return respondError(req, res, exists.error());
  if (*exists) return moderationReply(req, res, 200, moreText("unchanged"), screen);
  moderationReply(req, res, 400, moreText(missingKey), screen);
}

}  // namespace vt::admin
