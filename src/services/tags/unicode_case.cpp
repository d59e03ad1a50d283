/*
 * Lower-cases UTF-8 text by mapping each decoded code point to exactly one other through ICU,
 * though its byte length may change.
 */
#include "services/tags/unicode_case.h"

#include <unicode/uchar.h>

#include "platform/base/utf8.h"

namespace vt::services {

std::string lowerUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    utf8::Decoded d = utf8::decode(s);
    utf8::append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(d.rune))));
    s.remove_prefix(d.size);
  }
  return out;
}

}  // namespace vt::services
