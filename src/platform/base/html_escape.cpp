/*
 * Builds an escaped copy in one pass over the bytes. Text that is already escaped is escaped
 * again, since its ampersands are replaced too; multi-byte UTF-8 passes through unchanged because
 * the replaced characters are all ASCII.
 */
#include "platform/base/html_escape.h"

namespace vt {

std::string escapeHtml(std::string_view text, HtmlQuotes quotes) {
  const bool numeric = quotes == HtmlQuotes::BothNumeric;
  const bool named = quotes == HtmlQuotes::BothNamed;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += numeric ? "&#34;" : "&quot;";
        break;
      case '\'':
        if (numeric)
          out += "&#39;";
        else if (named)
          out += "&apos;";
        else
          out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace vt
