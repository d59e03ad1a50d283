#pragma once
// The daily statistics mail to the administrator.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/net/call_context.h"

namespace vt::services {

struct DailyReportData {
  std::string ReportDate;  // local YYYY-MM-DD at the moment of counting
  int64_t UserTotal = 0;
  int64_t ItemTotal = 0;
  int64_t PendingAudit = 0;
  int64_t Published = 0;
  int64_t PendingInquiry = 0;
  int64_t OpenTicket = 0;
  int64_t YesterdayNewUsers = 0;
  int64_t YesterdayNewItems = 0;
  int64_t YesterdayDownloads = 0;
  int64_t YesterdayComments = 0;
  int64_t YesterdayNewTickets = 0;
  int64_t YesterdayNewInquiries = 0;
  int64_t TodayNewUsers = 0;
  int64_t TodayNewItems = 0;
  int64_t TodayDownloads = 0;
  int64_t TodayComments = 0;
  int64_t TodayNewTickets = 0;
  int64_t TodayNewInquiries = 0;
};

struct DailyReportOutcome {
  bool success = false;
  std::string message;
};

// Counts on the database, builds and sends one report now under the configuration given. It
// reports success only for a mail that really left: with mail switched off or unconfigured it
// answers "邮件未启用或未配置 SMTP". The mail goes out within the mail server's call.
DailyReportOutcome SendDailyReportEmailNow(const Result<net::CallContext>& call, const core::Config& config,
                                           db::SqlRunner& db);
// The counts as of a moment. Windows run from today's local midnight M: yesterday [M-86400, M),
// today [M, M+86400). A failing count is 0; the others still run.
DailyReportData countDailyReport(db::SqlRunner& db, std::time_t now);

// Integers as they are, doubles truncated, text as a decimal integer (0 when not one), else 0.
int64_t mailToInt64(const Value& value);

std::string buildDailyReportHTML(std::string_view siteName, const DailyReportData& data, std::string_view adminLink);

}  // namespace vt::services
