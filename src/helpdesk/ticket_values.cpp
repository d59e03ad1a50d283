/*
 * Holds the ticket desk's shared rules for values: ticket numbers, labels with badge classes,
 * strict number parsing and the check of message text. Codes that are not known get a default
 * label instead of an error, so display code need not test them first. Parsers report unreadable
 * input as none, and each caller picks its own fallback.
 */
#include "helpdesk/ticket_values.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <random>

#include "core/i18n/translate.h"
#include "platform/base/utf8.h"
#include "services/admin/day_bounds.h"
#include "services/markdown/markdown.h"

namespace vt::helpdesk {

using namespace vt::services;
using namespace vt::core;

std::string ticketFormatTime(int64_t unix) { return localDateTimeText(unix); }

std::string generateTicketNo() {
  // One generator per thread, seeded once, so concurrent requests share no state and need no lock.
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> digits(0, 999999);
  char buf[48];
  // The random part is padded to six digits: second 1700000000 with 42 gives "T1700000000000042".
  int n = std::snprintf(buf, sizeof buf, "T%lld%06d", static_cast<long long>(std::time(nullptr)), digits(rng));
  return std::string(buf, static_cast<std::size_t>(n));
}

bool isTicketCategory(std::string_view category) {
  return category == "account" || category == "billing" || category == "technical" || category == "other";
}

std::string ticketCategoryLabel(std::string_view category) {
  if (category == "account") return T("ticket_cat_account");
  if (category == "billing") return T("ticket_cat_billing");
  if (category == "technical") return T("ticket_cat_technical");
  // "other" and unknown categories share this label.
  return T("ticket_cat_other");
}

TicketBadge ticketStatusMeta(int64_t status) {
  switch (status) {
    case 1:
      return {T("ticket_status_pending"), "warning"};
    case 2:
      return {T("ticket_status_processing"), "info"};
    case 3:
      return {T("ticket_status_resolved"), "success"};
    case 4:
      return {T("ticket_status_closed"), "secondary"};
    default:
      // An unknown status borrows the pending label, but with the grey class instead of the
      // warning one.
      return {T("ticket_status_pending"), "secondary"};
  }
}

TicketBadge ticketPriorityMeta(int64_t priority) {
  switch (priority) {
    case 1:
      return {T("ticket_pri_low"), "secondary"};
    case 3:
      return {T("ticket_pri_high"), "warning"};
    case 4:
      return {T("ticket_pri_urgent"), "danger"};
    // Covers priority 2 as well as unknown values.
    default:
      return {T("ticket_pri_normal"), "info"};
  }
}

std::optional<int64_t> parseDecimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "12" passes, while "12a", " 12" and numbers too large for 64
  // bits give none.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> parseIntInRange(std::string_view text, int64_t low, int64_t high) {
  auto value = parseDecimal(utf8::trimSpace(text));
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

int64_t parsePageNumber(std::string_view text) {
  // Far past any real list, and small enough that the row offset cannot overflow.
  constexpr int64_t kMaxPage = 1'000'000;
  auto page = parseDecimal(text);
  if (!page || *page < 1) return 1;
  // Text "2000000" gives page 1000000.
  return std::min(*page, kMaxPage);
}

}  // namespace vt::helpdesk

namespace vt::helpdesk {

TicketText checkTicketText(std::string_view input) {
  PlainTextInput parsed = ParsePlainTextInput(input);
  TicketText out{std::move(parsed.text), TicketTextProblem::None};
  // Tested before emptiness, so input made only of markup gets its own message. Length is counted
  // in characters, not bytes: 20000 pass, 20001 do not.
  if (parsed.reason == "html_only") {
    out.problem = TicketTextProblem::HtmlOnly;
  } else if (out.text.empty()) {
    out.problem = TicketTextProblem::Empty;
  } else if (utf8::runeCount(out.text) > kTicketTextMaxRunes) {
    out.problem = TicketTextProblem::TooLong;
  }
  return out;
}

}  // namespace vt::helpdesk
