#pragma once
// Shortened forms of personal values (logins, e-mail and web addresses, IP addresses) for pages.
// Every mask trims its input and counts code points, not bytes.
#include <string>
#include <string_view>

namespace vt::core {

// First `head` and last `tail` characters around "***"; too short a text keeps only its first
// character ("*" for one character).
std::string maskKeepEnds(std::string_view text, int head, int tail);
// Generic mask by length: 1 -> "*", 2 -> "a***", 3..4 -> "a***d", 5+ -> "ab***e".
std::string MaskText(std::string_view text);
std::string MaskUsername(std::string_view text);
std::string MaskEmail(std::string_view text);
std::string maskEmailDomain(std::string_view domain);
std::string MaskLoginDisplay(std::string_view text);

std::string MaskIP(std::string_view text);
// Four non-empty groups of decimal digits joined by exactly three dots (no range check).
bool netParseIPLite(std::string_view text);
std::string MaskDisplayURL(std::string_view text);
std::string maskURLHost(std::string_view host);

}  // namespace vt::core
