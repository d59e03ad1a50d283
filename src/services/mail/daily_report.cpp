/*
 * Counts the site's activity, renders the figures as an HTML mail and sends it to the
 * administrator. SendDailyReportEmailNow drives the path: it checks the settings, has
 * countDailyReport fill a DailyReportData, passes that to buildDailyReportHTML and reports how the
 * sending went. The counting stage tolerates failures figure by figure, whereas a failed send
 * fails the whole report. mailToInt64 is a separate helper that turns a loosely typed database
 * value into an integer.
 */
#include "services/mail/daily_report.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "db/database.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "services/admin/day_bounds.h"
#include "services/mail/mail_layout.h"
#include "services/mail/mail_settings.h"
#include "services/mail/send_mail.h"
#include "stores/comments/comment_lists.h"
#include "stores/inquiries/inquiry_store.h"
#include "stores/items/download_log.h"
#include "stores/items/item_counts.h"
#include "stores/tickets/ticket_reads.h"
#include "stores/users/user_reads.h"

namespace vt::services {

using namespace db;
using namespace vt::core;
using namespace vt::net;

namespace {

constexpr int64_t kDaySeconds = 86400;

struct ReportCard {
  const char* label;
  int64_t value;
};

// Returns one table cell, half a row wide, so the caller has to supply the row around it. Percent
// signs are doubled because the text is a format string; "50%%" comes out as "50%".
std::string reportCard(const ReportCard& card) {
  return strf(
      "<td width=\"50%%\" style=\"padding:8px;vertical-align:top;\">"
      "<table width=\"100%%\" cellpadding=\"0\" cellspacing=\"0\" style=\"background:linear-gradient(135deg,"
      "#eff6ff,#dbeafe);border-left:4px solid #2563eb;border-radius:8px;\"><tr>"
      "<td style=\"padding:14px 16px;\">"
      "<div style=\"font-size:12px;color:#64748b;margin-bottom:6px;\">%s</div>"
      "<div style=\"font-size:24px;font-weight:700;color:#1e40af;\">%lld</div>"
      "</td></tr></table></td>",
      escapeHTML(card.label).c_str(), static_cast<long long>(card.value));
}

std::string reportSection(std::string_view title, const std::vector<ReportCard>& cards) {
  std::string out = "<div style=\"margin-top:24px;\">";
  out +=
      "<div style=\"font-size:15px;font-weight:700;color:#1e40af;margin-bottom:8px;padding-bottom:8px;"
      "border-bottom:2px solid #dbeafe;\">" +
      escapeHTML(title) + "</div>";
  out += "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\">";
  // Two cards make a row, so six cards give three rows. With five, the last row has one card and
  // an empty cell of the same width, which keeps the columns aligned. That filler is not formatted
  // and so has single percent signs.
  for (std::size_t i = 0; i < cards.size(); i += 2) {
    out += "<tr>" + reportCard(cards[i]);
    out += i + 1 < cards.size() ? reportCard(cards[i + 1]) : "<td width=\"50%\" style=\"padding:8px;\"></td>";
    out += "</tr>";
  }
  out += "</table></div>\n";
  return out;
}

// A failing count reports 0 so that the other counts still go out; the failure is logged.
int64_t countedOrZero(const Result<int64_t>& counted) {
  if (counted) return *counted;
  logf("[daily report] count failed: %s", counted.error().message.c_str());
  return 0;
}

}  // namespace

// Gives 0 for whatever cannot be read as an integer, so a caller cannot tell a bad value from a
// real zero.
int64_t mailToInt64(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Int:
      return value.asInt();
    case Value::Kind::Double: {
      double d = value.asDouble();
      // Converting a double outside the int64_t range is undefined, and the limit lies near
      // 9.223e18, so values from 9.2e18 up are refused along with NaN and the infinities.
      if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
      // Truncates toward zero: 12.9 becomes 12 and -3.7 becomes -3.
      return static_cast<int64_t>(d);
    }
    case Value::Kind::String: {
      std::string_view s = value.asString();
      // std::from_chars accepts a minus but no plus, so one leading plus is removed: "+5" reads as
      // 5. In "+-5" the plus stays and makes the parse fail, where removing it would have let -5
      // through.
      if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
      int64_t n = 0;
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
      // The whole text has to be the number: "12abc", " 12", an empty string and a value too large
      // for int64_t each give 0.
      return !s.empty() && ec == std::errc() && end == s.data() + s.size() ? n : 0;
    }
    default:
      return 0;
  }
}

DailyReportData countDailyReport(SqlRunner& db, std::time_t now) {
  // Goes through the date text to find the local midnight at or before `now`. The result is used
  // unchecked, which relies on localDateMidnight accepting what localDateText writes.
  int64_t midnight = *localDateMidnight(localDateText(now));
  int64_t yesterday = midnight - kDaySeconds, tomorrow = midnight + kDaySeconds;
  DailyReportData d;
  d.ReportDate = localDateText(now);
  // These six describe the site as it stands at the moment of the call and take no time window,
  // unlike the figures below.
  d.UserTotal = countedOrZero(stores::countActiveUsers(db));
  d.ItemTotal = countedOrZero(stores::countAllItems(db));
  d.PendingAudit = countedOrZero(stores::countPendingItems(db));
  d.Published = countedOrZero(stores::countItemsInStatus(db, stores::ItemStatus::Published));
  d.PendingInquiry = countedOrZero(stores::countPendingInquiries(db));
  d.OpenTicket = countedOrZero(stores::countOpenTickets(db));

  struct Window {
    int64_t from, to;
  };
  // Both windows share midnight as a bound. If it is 1700000000, yesterday starts at 1699913600
  // and today's window ends at 1700086400. That end still lies ahead, so today's figures cover the
  // day only up to the time of the call.
  Window y{yesterday, midnight}, t{midnight, tomorrow};
  d.YesterdayNewUsers = countedOrZero(stores::countUsersRegisteredBetween(db, y.from, y.to));
  d.YesterdayNewItems = countedOrZero(stores::countItemsCreatedBetween(db, y.from, y.to));
  d.YesterdayDownloads = countedOrZero(stores::countDownloadsBetween(db, y.from, y.to));
  d.YesterdayComments = countedOrZero(stores::countItemCommentsCreatedBetween(db, y.from, y.to));
  d.YesterdayNewTickets = countedOrZero(stores::countTicketsCreatedBetween(db, y.from, y.to));
  d.YesterdayNewInquiries = countedOrZero(stores::countInquiriesCreatedBetween(db, y.from, y.to));
  d.TodayNewUsers = countedOrZero(stores::countUsersRegisteredBetween(db, t.from, t.to));
  d.TodayNewItems = countedOrZero(stores::countItemsCreatedBetween(db, t.from, t.to));
  d.TodayDownloads = countedOrZero(stores::countDownloadsBetween(db, t.from, t.to));
  d.TodayComments = countedOrZero(stores::countItemCommentsCreatedBetween(db, t.from, t.to));
  d.TodayNewTickets = countedOrZero(stores::countTicketsCreatedBetween(db, t.from, t.to));
  d.TodayNewInquiries = countedOrZero(stores::countInquiriesCreatedBetween(db, t.from, t.to));
  return d;
}

// Works from the given data alone, without database or configuration, so it can be rendered with
// made-up figures. The sections go from yesterday to today to the running totals, and the order of
// the cards decides which two stand side by side.
std::string buildDailyReportHTML(std::string_view siteName, const DailyReportData& d, std::string_view adminLink) {
  std::string body =
      "<p style=\"margin:0 0 4px;font-size:14px;color:#64748b;\">统计日期：<strong style=\"color:#1e293b;\">" +
      escapeHTML(d.ReportDate) + "</strong></p>\n";
  body +=
      "<p style=\"margin:0 0 8px;font-size:13px;color:#94a3b8;\">以下为站点运营核心指标汇总，数据截至发送时刻。</p>\n";
  body += reportSection("📅 昨日统计", {{"新增用户", d.YesterdayNewUsers},
                                       {"新增稿件", d.YesterdayNewItems},
                                       {"下载次数", d.YesterdayDownloads},
                                       {"新增评论", d.YesterdayComments},
                                       {"新工单", d.YesterdayNewTickets},
                                       {"求购意向", d.YesterdayNewInquiries}});
  body += reportSection("📈 今日统计", {{"新增用户", d.TodayNewUsers},
                                       {"新增稿件", d.TodayNewItems},
                                       {"下载次数", d.TodayDownloads},
                                       {"新增评论", d.TodayComments},
                                       {"新工单", d.TodayNewTickets},
                                       {"求购意向", d.TodayNewInquiries}});
  body += reportSection("📊 站点汇总", {{"注册用户", d.UserTotal},
                                       {"资源稿件", d.ItemTotal},
                                       {"待审核", d.PendingAudit},
                                       {"已发布", d.Published},
                                       {"待跟进求购", d.PendingInquiry},
                                       {"进行中工单", d.OpenTicket}});
  body += mailActionButton("打开管理后台", adminLink);
  // The 22:00 in the footer is fixed text, not taken from a setting, so a change to the sending
  // time has to be made here as well.
  return mailLayout(siteName, "📊 每日数据统计报表", "Vantrel 运营数据简报", body,
                    "本邮件由系统每日 22:00 自动发送，请勿直接回复。");
}

// Each condition that rules out sending returns its own message before the first count, so a
// disabled or half-configured report runs none of the counting queries.
DailyReportOutcome SendDailyReportEmailNow(const Result<CallContext>& call, const Config& config, SqlRunner& db) {
  if (!config.admin.dailyReportEnabled) return {false, "日报功能未启用"};
  std::string to = adminNotifyEmail(config);
  if (to.empty()) return {false, "未配置接收邮箱（mail.alert_email 或 admin.security_notify_email）"};
  if (!mailSendingEnabled(config.mail)) return {false, "邮件未启用或未配置 SMTP"};
  // The date in the subject comes from this data too, so subject and body agree even if midnight
  // passes while the mail is being built.
  const DailyReportData data = countDailyReport(db, std::time(nullptr));

  std::string site = mailSiteName(config);
  std::string subject = strf("【%s】每日数据统计 %s", site.c_str(), data.ReportDate.c_str());
  std::string html = buildDailyReportHTML(site, data, adminPageURL(config, "/admin"));
  // Sent directly rather than through the outbox, because the caller is told the outcome. The call
  // context is passed on as a Result without a check here, so handling a failed one is left to
  // SendMailHTML.
  Status sent = SendMailHTML(call, config, to, subject, html, "daily_report", 0);
  if (!sent) {
    // The log line depends on debug mode, but the returned message carries the error text in
    // either case.
    if (config.app.debug) logf("[DailyReport] 发送失败: %s", sent.error().message.c_str());
    return {false, "邮件发送失败：" + sent.error().message};
  }
  if (config.app.debug) logf("[DailyReport] 已发送至 %s", to.c_str());
  return {true, "日报已发送至 " + to};
}

}  // namespace vt::services
