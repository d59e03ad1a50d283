/*
 * Shows one day of the admin log, filtered by a search text and split into pages, as HTML or as
 * JSON for ajax requests. Both forms come from the same read of the day's log and the same page
 * arithmetic. The HTML path gathers the result in a LogsScreenView, and logsScreenData turns that
 * into template values, adding a readable text to each row. The JSON path sends the rows as they
 * were read, without that text.
 */
#include "admin/action_log_screen.h"

#include <algorithm>
#include <ctime>

#include "admin/admin_list_view.h"
#include "admin/admin_reply.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/page_data.h"
#include "core/view/render.h"
#include "core/view/view_values.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/admin/admin_log_file.h"
#include "services/admin/day_bounds.h"

namespace vt::admin {

using namespace vt::services;
using namespace vt::core;

namespace {

// The requested day when it is a real YYYY-MM-DD date, else today.
std::string chosenDay(const http::Request& req, const std::string& today) {
  // The date goes on to the log reader and into page links, so text that is not a real date is
  // replaced here, before either uses it.
  std::string date(utf8::trimmedCopy(req.query().get("date")));
  return localDateMidnight(date) ? date : today;
}

// Date and search text are escaped because both end up in a query string; an empty search leaves
// out the q parameter.
std::string pageURL(const std::string& date, const std::string& q, int64_t page) {
  std::string url = "/admin/logs?date=" + http::queryEscape(date);
  if (!q.empty()) url += "&q=" + http::queryEscape(q);
  return url + "&page=" + std::to_string(page);
}

Value dayValue(const std::string& day) { return day; }

// A settings record is kept as "<key> changed"; the page names the setting in the reader's
// language, as the settings screen labels it.
std::string logContentText(const Value& row) {
  // Text that does not fit the expected form is returned unchanged. For "site_name changed" the
  // key is "site_name", and the label is looked up as "handlers.admin_config.label.site_name".
  const std::string content = row["content"].asString();
  if (row["action"].asString() != "config.update") return content;
  constexpr std::string_view kChanged = " changed";
  if (!content.ends_with(kChanged)) return content;
  const std::string key = content.substr(0, content.size() - kChanged.size());
  // The key becomes part of a translation key, so only lower-case letters, digits and underscores
  // are let through.
  if (key.empty() || key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
    return content;
  const std::string labelKey = "handlers.admin_config.label." + key;
  const std::string label = T(labelKey);
  // A label equal to its own key is taken to mean that no translation exists, and the recorded
  // text is shown instead.
  return label == labelKey ? content : Tf("admin.logs.setting_changed", label, key);
}

// Works on a copy and adds content_text beside the recorded content, which stays available to the
// template.
Value displayedLogRow(const Value& row) {
  Map shown = row.asMap();
  shown["content_text"] = logContentText(row);
  return Value(std::move(shown));
}

struct LogsScreenView {
  AdminLogPage records;  // rows as the log file gives them
  AdminListPager pager;
  std::string date, query;
  std::vector<std::string> dateChoices;
  bool hasDayFile = false;
};

Map logsScreenData(const LogsScreenView& view) {
  Map data{{"Rows", listOf(view.records.rows, displayedLogRow)},
           {"Date", view.date},
           {"DateChoices", listOf(view.dateChoices, dayValue)},
           {"Q", view.query},
           {"HasDayFile", view.hasDayFile}};
  putAdminPager(data, view.pager);
  return data;
}

}  // namespace

void adminLogs(http::Request& req, http::Response& res, const MemberContext&) {
  const std::string today = localDateText(std::time(nullptr));
  const std::string date = chosenDay(req, today);
  const std::string q(utf8::trimmedCopy(req.query().get("q")));
  const int64_t page = adminPageNumber(req);

  const std::vector<std::string> files = ListAdminLogDates();
  std::vector<std::string> choices;
  // Today can be chosen even before it has a log file. It is added only when the list lacks it, so
  // it does not appear twice.
  if (std::find(files.begin(), files.end(), today) == files.end()) choices.push_back(today);
  choices.insert(choices.end(), files.begin(), files.end());

  // The page is capped before it is narrowed to int, so a huge number in the request cannot wrap
  // around to another page.
  auto read = ReadAdminLogPage(date, q, static_cast<int>(std::min<int64_t>(page, 1'000'000)), kAdminLogViewerPageSize);
  if (!read) return respondError(req, res, read.error());
  // Rounds up: with a page size of 50, 101 records give (101 + 49) / 50 = 3 pages. No records
  // still count as one page.
  const int64_t totalPages =
      std::max<int64_t>(1, (read->total + kAdminLogViewerPageSize - 1) / kAdminLogViewerPageSize);
  const bool hasDayFile = std::find(files.begin(), files.end(), date) != files.end();

  if (utf8::trimmedCopy(req.query().get("ajax")) == "1" || adminIsAjax(req)) {
    // An empty result is sent as an empty Value, not as an empty list, so whatever reads "rows"
    // has to accept that.
    return jsonPayload(res, true,
                       {{"rows", read->rows.empty() ? Value() : Value(std::move(read->rows))},
                        {"total", read->total},
                        {"totalPages", totalPages},
                        {"page", page},
                        {"pageSize", kAdminLogViewerPageSize},
                        {"dates", listOf(choices, dayValue)},
                        {"date", date},
                        {"q", q},
                        {"hasDayFile", hasDayFile}});
  }
  // Copied out first because the view below takes over *read before its pager is filled in. The
  // pager's previous and next links are empty strings on the first and last page.
  const int64_t total = read->total;
  const LogsScreenView view{.records = std::move(*read),
                            .pager = {.total = total,
                                      .page = page,
                                      .pageSize = kAdminLogViewerPageSize,
                                      .totalPages = totalPages,
                                      .prevURL = page > 1 ? pageURL(date, q, page - 1) : std::string(),
                                      .nextURL = page < totalPages ? pageURL(date, q, page + 1) : std::string()},
                            .date = date,
                            .query = q,
                            .dateChoices = std::move(choices),
                            .hasDayFile = hasDayFile};
  renderHTML(req, res, "admin/logs.html",
             baseTemplateData(req, T("handlers.admin_more.logs_title"), "admin",
                              adminScreenData(req, "logs", logsScreenData(view))));
}

}  // namespace vt::admin
