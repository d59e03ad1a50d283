#pragma once
// Case mapping for locale codes and header values, which are ASCII.
#include <string>
#include <string_view>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::i18n_detail {

inline std::string toLowerAscii(std::string_view s) { return lowerAscii(s); }

inline std::string trimLower(std::string_view s) { return toLowerAscii(utf8::trimSpace(s)); }

}  // namespace vt::i18n_detail
