#pragma once
// Local calendar days as the back-office screens and the action log count them.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vt::services {

// Unix seconds of today's local midnight.
int64_t todayStartUnix();
// The first second of a local day written strictly as YYYY-MM-DD (trimmed); 0 when blank or invalid.
int64_t parseDayStartUnix(std::string_view date);
// That day's start plus 86,399 seconds; 0 when blank or invalid.
int64_t parseDayEndUnix(std::string_view date);

// Local midnight of a YYYY-MM-DD date (no trimming), or none when it is not a real date.
std::optional<int64_t> localDateMidnight(std::string_view date);
// The local date of a moment as YYYY-MM-DD.
std::string localDateText(std::time_t when);
// A moment as local YYYY-MM-DD HH:MM:SS; empty for 0 or less.
std::string localDateTimeText(int64_t when);
// Local midnight a number of calendar days before today's.
int64_t localMidnightDaysAgo(int days);

}  // namespace vt::services
