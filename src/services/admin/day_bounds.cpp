/*
 * Converts between local calendar dates and Unix seconds in the process's time zone. Parsing
 * checks the shape, then the calendar, and only then asks mktime for midnight; the trimming
 * variants build on that strict parser and turn a refusal into 0. Day arithmetic works on calendar
 * fields rather than on multiples of 86,400 seconds, so days of 23 or 25 hours do not shift it.
 */
#include "services/admin/day_bounds.h"

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace vt::services {

namespace {

int digits(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The day may lie outside the month, because mktime normalises it; tm_isdst of -1 lets mktime find
// out whether summer time applies.
int64_t midnightOf(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

}  // namespace

std::optional<int64_t> localDateMidnight(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!isAsciiDigit(d[i])) return std::nullopt;
  int year = digits(d.substr(0, 4)), month = digits(d.substr(5, 2)), day = digits(d.substr(8, 2));
  // The month is tested first because daysInMonth uses it as an array index.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  return midnightOf(year, month, day);
}

std::string localDateText(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  return strf("%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string localDateTimeText(int64_t when) {
  if (when < 1) return "";
  std::time_t secs = static_cast<std::time_t>(when);
  std::tm t{};
  localtime_r(&secs, &t);
  return strf("%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
              t.tm_sec);
}

int64_t localMidnightDaysAgo(int days) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // On 3 March of a common year, 6 days back gives day -3 of March, which mktime turns into 25
  // February.
  return midnightOf(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday - days);
}

int64_t todayStartUnix() { return localMidnightDaysAgo(0); }

int64_t parseDayStartUnix(std::string_view date) { return localDateMidnight(utf8::trimSpace(date)).value_or(0); }

int64_t parseDayEndUnix(std::string_view date) {
  int64_t start = parseDayStartUnix(date);
  // Without this test an invalid date would give 86399 instead of 0.
  return start == 0 ? 0 : start + 86399;
}

}  // namespace vt::services
