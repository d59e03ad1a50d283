/*
 * Turns Unix seconds into the HTTP date form and parses three forms back, all as UTC. The parser
 * tries one sscanf pattern after another; the first that fits the whole text hands its fields to
 * toUnix.
 */
#include "platform/http/http_date.h"

#include <cstdio>
#include <ctime>

namespace vt::http {
namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Case matters: "jan" gives -1, which toUnix rejects.
int monthIndex(std::string_view name) {
  for (int i = 0; i < 12; ++i) {
    if (name == kMonths[i]) return i;
  }
  return -1;
}

std::optional<int64_t> toUnix(int year, int month, int day, int hour, int minute, int second) {
  // Second 60 is let through for leap seconds; timegm carries it over, so 23:59:60 becomes
  // 00:00:00 of the next day.
  if (month < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<int64_t>(timegm(&tm));
}

}  // namespace

std::string formatHttpDate(int64_t unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  // Fixed name tables keep the output independent of the locale; 0 gives "Thu, 01 Jan 1970
  // 00:00:00 GMT".
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<int64_t> parseHttpDate(std::string_view text) {
  const std::string s(text);
  char weekday[16], month[4], zone[4];
  int day, year, hour, minute, second, consumed = 0;
  // The result does not count %n, so 8 means every field was read, and comparing consumed with the
  // size rejects trailing text. "Monday, ..." fails here because %3s stops after "Mon" and no
  // comma follows.
  if (std::sscanf(s.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d %3s%n", weekday, &day, month, &year, &hour, &minute, &second,
                  zone, &consumed) == 8 &&
      static_cast<std::size_t>(consumed) == s.size() && std::string_view(zone) == "GMT") {
    return toUnix(year, monthIndex(month), day, hour, minute, second);
  }
  consumed = 0;
  if (std::sscanf(s.c_str(), "%15[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d %3s%n", weekday, &day, month, &year, &hour, &minute,
                  &second, zone, &consumed) == 8 &&
      static_cast<std::size_t>(consumed) == s.size()) {
    // Two-digit years: 69-99 are 19xx, the rest 20xx.
    return toUnix(year + (year >= 69 ? 1900 : 2000), monthIndex(month), day, hour, minute, second);
  }
  consumed = 0;
  // %2d skips leading blanks, so asctime's padded day is read too.
  if (std::sscanf(s.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", weekday, month, &day, &hour, &minute, &second, &year,
                  &consumed) == 7 &&
      static_cast<std::size_t>(consumed) == s.size()) {
    return toUnix(year, monthIndex(month), day, hour, minute, second);
  }
  return std::nullopt;
}

}  // namespace vt::http
