/*
 * Builds the complete text of an HTML mail: headers, an empty line and a base64 body, with CRLF
 * line ends. buildMailMessage checks both addresses first, because they are copied into the
 * headers unencoded. The display name loses its control characters, and the subject is always
 * encoded, so a line break in either cannot start a new header.
 */
#include "services/mail/mail_message.h"

#include "platform/base/base64.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace vt::services {

namespace {

constexpr std::size_t kBodyLineChars = 76;
// 45 bytes make 60 base64 characters: with "=?UTF-8?B?" and "?=" a word stays within 75.
constexpr std::size_t kEncodedWordBytes = 45;

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A display name goes out as plain ASCII only when it holds nothing an address parser treats
// specially; anything else is encoded.
bool plainDisplayName(std::string_view name) {
  for (unsigned char c : name) {
    if (c >= 0x80 || std::string_view("\"(),.:;<>@[\\]").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

std::string fromHeader(const MailMessage& m) {
  std::string name;
  for (unsigned char c : m.fromName)
    if (!isControl(c)) name += static_cast<char>(c);
  std::string_view trimmed = utf8::trimSpace(name);
  // A name that was blank or held only control characters leaves the bare address, without angle
  // brackets.
  if (trimmed.empty()) return m.fromEmail;
  return (plainDisplayName(trimmed) ? std::string(trimmed) : encodeHeaderWords(trimmed)) + " <" + m.fromEmail + ">";
}

}  // namespace

bool headerSafeAddress(std::string_view address) {
  if (utf8::trimSpace(address).empty()) return false;
  for (unsigned char c : address) {
    // A control character could end the header line, a comma would separate two recipients, and
    // angle brackets would clash with the "name <address>" form.
    if (isControl(c) || c == '<' || c == '>' || c == ',') return false;
  }
  return true;
}

std::string encodeHeaderWords(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  // The loop body runs at least once, so an empty text still yields one empty encoded word.
  do {
    std::size_t end = i;
    while (end < text.size()) {
      std::size_t size = utf8::decode(text.substr(end)).size;
      // Words break between characters because each must decode on its own. Twenty three-byte
      // characters split into 45 and 15 bytes. The second condition makes sure that every word
      // takes at least one character.
      if (end + size - i > kEncodedWordBytes && end > i) break;
      end += size;
    }
    // The line break and space fold the header; mail readers drop white space between neighbouring
    // encoded words, so the text joins without a gap.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64Encode(text.substr(i, end - i)) + "?=";
    i = end;
  } while (i < text.size());
  return out;
}

std::string rfc5322Date(std::time_t when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  localtime_r(&when, &t);
  long offset = t.tm_gmtoff;
  // The sign is taken first so that the divisions work on a positive number: -12600 seconds gives
  // 3 hours and 30 minutes, written "-0330".
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return strf("%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[t.tm_wday], t.tm_mday, kMonths[t.tm_mon],
              t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, sign, offset / 3600, (offset % 3600) / 60);
}

std::string base64Lines(std::string_view bytes) {
  std::string encoded = base64Encode(bytes);
  std::string out;
  // Room for two line-end bytes per full line plus a partial last one: 100 bytes encode to 136
  // characters, make lines of 76 and 60, and need 140.
  out.reserve(encoded.size() + encoded.size() / kBodyLineChars * 2 + 2);
  for (std::size_t i = 0; i < encoded.size(); i += kBodyLineChars) {
    out.append(encoded, i, kBodyLineChars);
    out += "\r\n";
  }
  return out;
}

Result<std::string> buildMailMessage(const MailMessage& m) {
  if (!headerSafeAddress(m.fromEmail)) return fail("mail: invalid sender address");
  if (!headerSafeAddress(m.to)) return fail("mail: invalid recipient address");
  std::string out;
  out += "From: " + fromHeader(m) + "\r\n";
  out += "To: " + m.to + "\r\n";
  out += "Subject: " + encodeHeaderWords(m.subject) + "\r\n";
  out += "Date: " + rfc5322Date(m.date) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/html; charset=UTF-8\r\n";
  // Base64 carries UTF-8 text through servers that accept only ASCII and keeps lines short however
  // long the HTML lines are.
  out += "Content-Transfer-Encoding: base64\r\n";
  out += "\r\n";
  out += base64Lines(m.html);
  return out;
}

}  // namespace vt::services
