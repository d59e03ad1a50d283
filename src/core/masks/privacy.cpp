/*
 * Chooses a mask by kind and builds the HTML fragment that holds the masked and the full text side
 * by side. Since both copies are in the markup, the style sheet decides which one shows. The
 * template functions first flatten their value to text with privacyString and then call the
 * matching mask.
 */
#include "core/masks/privacy.h"

#include "core/masks/masks.h"
#include "platform/base/ascii.h"
#include "platform/base/html_escape.h"
#include "platform/base/utf8.h"

namespace vt::core {

// Kinds are compared exactly, so callers must pass them in lower case, as PrivacyHTML does.
std::string maskByKind(std::string_view kind, std::string_view text) {
  if (kind == "ip") return MaskIP(text);
  if (kind == "url") return MaskDisplayURL(text);
  if (kind == "email") return MaskEmail(text);
  if (kind == "username") return MaskUsername(text);
  return MaskText(text);
}

TrustedHtml PrivacyHTML(std::string_view kindText, std::string_view text) {
  const std::string_view full = utf8::trimSpace(text);
  if (full.empty()) return {};
  std::string kind = lowerAscii(utf8::trimSpace(kindText));
  if (kind.empty()) kind = "text";

  // The kind goes into two attribute values and may be any text, so it is escaped too.
  const std::string escKind = escapeHtml(kind, HtmlQuotes::BothNumeric);
  std::string html = "<span class=\"xq-privacy xq-privacy--" + escKind + "\" data-privacy-kind=\"" + escKind +
                     "\" tabindex=\"0\" title=\"悬停显示完整\">";
  // Masking comes before escaping; the other way round, an entity such as "&amp;" would count as
  // five characters and could be cut apart.
  html += "<span class=\"xq-privacy__mask\">" + escapeHtml(maskByKind(kind, full), HtmlQuotes::BothNumeric) + "</span>";
  html += "<span class=\"xq-privacy__full\">" + escapeHtml(full, HtmlQuotes::BothNumeric) + "</span>";
  html += "</span>";
  return {std::move(html)};
}

std::string privacyString(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return "";
    case Value::Kind::String:
      return value.asString();
    case Value::Kind::Html:
      // Trusted HTML yields its markup, tags included, which the masks then treat as plain text.
      return value.asHtml()->html;
    default:
      return utf8::trimmedCopy(value.print());
  }
}

namespace tmplfn {
std::string maskLogin(const Value& value) { return MaskLoginDisplay(privacyString(value)); }
std::string maskEmail(const Value& value) { return MaskEmail(privacyString(value)); }
std::string maskUsername(const Value& value) { return MaskUsername(privacyString(value)); }
std::string maskText(const Value& value) { return MaskText(privacyString(value)); }
std::string maskURL(const Value& value) { return MaskDisplayURL(privacyString(value)); }
std::string maskIP(const Value& value) { return MaskIP(privacyString(value)); }
// The kind is a template value as well; null becomes empty text and so ends up as kind "text".
TrustedHtml privacy(const Value& kind, const Value& value) {
  return PrivacyHTML(privacyString(kind), privacyString(value));
}
}  // namespace tmplfn

}  // namespace vt::core
