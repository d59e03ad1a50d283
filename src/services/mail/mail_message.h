#pragma once
// The bytes of one HTML mail as handed to the SMTP server: headers, then the base64 body.
#include <ctime>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt::services {

struct MailMessage {
  std::string fromEmail;
  std::string fromName;  // may be blank
  std::string to;
  std::string subject;  // already one line
  std::string html;
  std::time_t date = 0;
};

// CRLF line ends throughout. Fails when an address could smuggle in headers or recipients
// (control characters, "<", ">", "," or blank).
Result<std::string> buildMailMessage(const MailMessage& message);

// An address fit for a header line and an SMTP command.
bool headerSafeAddress(std::string_view address);
// UTF-8 text as RFC 2047 encoded words ("=?UTF-8?B?...?="), folded so no word exceeds 75
// characters and no character is split between words.
std::string encodeHeaderWords(std::string_view text);
// RFC 5322 date-time in local time with a numeric zone: "Mon, 02 Jan 2006 15:04:05 -0700".
std::string rfc5322Date(std::time_t when);
// Standard padded base64 broken into CRLF-ended lines of at most 76 characters.
std::string base64Lines(std::string_view bytes);

}  // namespace vt::services
