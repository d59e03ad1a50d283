#pragma once
// The privacy fragment (masked and full value side by side, revealed by the style sheet) and the
// mask functions as the templates call them, on any value.
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace vt::core {

// "ip", "url", "email" and "username" pick their mask; any other kind gets MaskText.
std::string maskByKind(std::string_view kind, std::string_view text);
// Empty for a blank text; otherwise a span holding an escaped masked and full copy of the text.
TrustedHtml PrivacyHTML(std::string_view kind, std::string_view text);
// Text of a template value: null -> "", text and trusted HTML as they are, other values printed
// and trimmed.
std::string privacyString(const Value& value);

// Template functions, registered by the template layer under their own names.
namespace tmplfn {
std::string maskLogin(const Value& value);
std::string maskEmail(const Value& value);
std::string maskUsername(const Value& value);
std::string maskText(const Value& value);
std::string maskURL(const Value& value);
std::string maskIP(const Value& value);
TrustedHtml privacy(const Value& kind, const Value& value);
}  // namespace tmplfn

}  // namespace vt::core
