/*
 * Builds placeholder lists for IN and escapes text for LIKE.
 */
#include "stores/sql_text.h"

namespace vt::stores {

std::string sqlPlaceholders(std::span<const int64_t> ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) out += i == 0 ? "?" : ",?";
  return out;
}

std::string browseEscapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash itself is escaped too, so 50%_a becomes 50\%\_a and a typed backslash stays
    // literal.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace vt::stores
