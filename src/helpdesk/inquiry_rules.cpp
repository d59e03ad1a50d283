/*
 * Judges inquiry text by fragment searches and character classes, and maps limit reasons and
 * status numbers to message keys and labels. The contact and description tests both begin with
 * sourceInquiryTextSuspicious, so one listed fragment refuses a text whatever else it holds.
 * Nothing here reads the database or keeps state between calls apart from one compiled pattern.
 */
#include "helpdesk/inquiry_rules.h"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <array>
#include <cstdio>

#include "platform/base/utf8.h"
#include "services/tags/unicode_case.h"

namespace vt::helpdesk {

using namespace vt::services;

namespace {

// Entries must be lower case, as they are searched in lowered text. The array size must equal
// their number: a spare slot would be an empty string_view, which find matches in every text.
constexpr std::array<std::string_view, 18> kSuspicious{
    "<script",      "</script",   "<iframe", "javascript:", "onerror=",    "onload=", "%25",   "%27",    "%22",
    "union select", "drop table", "' or ",   "\" or ",      "xp_cmdshell", "eval(",   "exec(", "sleep(", "benchmark(",
};

// Covers one contiguous block, so ideographs in the extension blocks are outside it.
bool isCJK(char32_t r) { return r >= 0x4E00 && r <= 0x9FFF; }
// Accepts the decimal digits of every script, full-width ones included, not just 0 to 9.
bool isDecimalDigit(char32_t r) { return u_charType(static_cast<UChar32>(r)) == U_DECIMAL_DIGIT_NUMBER; }

}  // namespace

bool sourceInquiryTextSuspicious(std::string_view text) {
  if (text.empty()) return false;
  const std::string lower = lowerUnicode(text);
  for (std::string_view fragment : kSuspicious) {
    if (lower.find(fragment) != std::string::npos) return true;
  }
  // The order of the brackets does not matter: "5 > 3 < 4" is suspicious, "a < b" alone is not.
  return text.find('<') != std::string_view::npos && text.find('>') != std::string_view::npos;
}

bool sourceInquiryContactPlausible(std::string_view contact) {
  if (sourceInquiryTextSuspicious(contact)) return false;
  if (contact.find('@') != std::string_view::npos) return true;
  for (char32_t r : utf8::toRunes(contact)) {
    if (isDecimalDigit(r) || isCJK(r)) return true;
  }
  return false;
}

std::size_t sourceInquiryMeaningfulRunes(std::string_view text) {
  std::size_t n = 0;
  for (char32_t r : utf8::toRunes(text)) {
    // A character that meets several of these tests still counts once.
    if (u_isalpha(static_cast<UChar32>(r)) || isDecimalDigit(r) || isCJK(r)) ++n;
  }
  return n;
}

bool sourceInquiryDescValid(std::string_view description, bool guest) {
  if (sourceInquiryTextSuspicious(description)) return false;
  const std::size_t total = utf8::runeCount(description);
  const std::size_t meaningful = sourceInquiryMeaningfulRunes(description);
  // Both minimums hold beside the ratio below. For a guest, 12 meaningful characters suffice up to
  // a length of 34 (1200 >= 1190), but at 35 the ratio asks for 1225 and so for 13.
  if (total < (guest ? 30u : 10u) || meaningful < (guest ? 12u : 6u)) return false;
  // meaningful / total >= 0.35, in integers so that 7 of 20 passes exactly.
  return meaningful * 100 >= total * 35;
}

bool sourceInquiryEmailShape(std::string_view contact) {
  static const RE2 pattern(R"(^[a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,}$)");
  return RE2::FullMatch(lowerUnicode(contact), pattern);
}

std::string sourceInquiryRateLimitMessage(const sourceInquiryRateReason& reason) {
  if (reason == "interval") return "nav_source_inquiry_err_rate_interval";
  if (reason == "hourly") return "nav_source_inquiry_err_rate_hourly";
  if (reason == "daily") return "nav_source_inquiry_err_rate_daily";
  return "nav_source_inquiry_err_rate";
}

InquiryStatusMeta sourceInquiryStatusMeta(int64_t status) {
  switch (status) {
    case 1:
      return {"待跟进", "warning"};
    case 2:
      return {"跟进中", "info"};
    case 3:
      return {"已关闭", "secondary"};
    default: {
      char buf[40];
      // The buffer fits the longest case: 6 bytes of UTF-8 text, 20 for the number and the closing
      // zero.
      std::snprintf(buf, sizeof buf, "状态%lld", static_cast<long long>(status));
      return {buf, "light"};
    }
  }
}

std::string sourceInquiryPreview(std::string_view description) {
  const std::string_view text = utf8::trimSpace(description);
  // Counted after trimming; exactly 80 characters stay whole, and 81 become 80 and the ellipsis.
  if (utf8::runeCount(text) <= 80) return std::string(text);
  return std::string(utf8::truncateRunes(text, 80)) + "…";
}

}  // namespace vt::helpdesk
