#pragma once
// The value sets of the support desk shared by the member's side and the staff desk: ticket
// numbers, display times, category, status and priority labels with their badge classes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt::helpdesk {

struct TicketBadge {
  std::string label;     // translated in the current locale
  std::string cssClass;  // "warning", "info", "success", "secondary", "danger"
};

inline constexpr int kTicketClosed = 4;
inline constexpr std::size_t kTicketTextMaxRunes = 20000;

// "YYYY-MM-DD HH:MM:SS" in local time; empty for 0 or less.
std::string ticketFormatTime(int64_t unix);
// "T" + Unix seconds + six random digits. Numbers are not checked for collisions.
std::string generateTicketNo();
bool isTicketCategory(std::string_view category);
std::string ticketCategoryLabel(std::string_view category);
TicketBadge ticketStatusMeta(int64_t status);
TicketBadge ticketPriorityMeta(int64_t priority);

// A decimal integer, optionally signed, and nothing else; none otherwise.
std::optional<int64_t> parseDecimal(std::string_view text);
// The trimmed text when it reads as an integer in [low, high]; none otherwise.
std::optional<int64_t> parseIntInRange(std::string_view text, int64_t low, int64_t high);
// A page number: unreadable, 0 or negative gives 1.
int64_t parsePageNumber(std::string_view text);

}  // namespace vt::helpdesk

namespace vt::helpdesk {

// What is wrong with a ticket message once cleaned of tags, in the order the forms test it.
enum class TicketTextProblem { None, HtmlOnly, Empty, TooLong };
struct TicketText {
  std::string text;  // trimmed, script elements and tags removed: what is stored
  TicketTextProblem problem = TicketTextProblem::None;
};
TicketText checkTicketText(std::string_view input);

}  // namespace vt::helpdesk
