/*
 * Puts tables of rendered HTML into a box element, copying the text between matches unchanged.
 */
#include <re2/re2.h>

#include "services/markdown/rendered_html.h"

namespace vt::markdown {

std::string wrapMarkdownTables(std::string_view html) {
  if (html.find("<table") == std::string_view::npos) return std::string(html);
  // Matches an opening tag without attributes up to the nearest closing tag, so neighbouring
  // tables get a box each.
  static const RE2 table("(?is)<table>.*?</table>");
  const re2::StringPiece input(html.data(), html.size());
  std::string out;
  out.reserve(html.size() + 64);
  std::size_t pos = 0;
  re2::StringPiece match;
  while (pos < html.size() && table.Match(input, pos, html.size(), RE2::UNANCHORED, &match, 1)) {
    const std::size_t start = static_cast<std::size_t>(match.data() - html.data());
    out.append(html.substr(pos, start - pos));
    pos = start + match.size();
    const std::string_view text(match.data(), match.size());
    // A match that already contains the class name is copied as it is.
    if (text.find("vt-md-table-wrap") != std::string_view::npos) {
      out.append(text);
    } else {
      out += R"(<div class="vt-md-table-wrap">)";
      out.append(text);
      out += "</div>";
    }
  }
  out.append(html.substr(pos));
  return out;
}

}  // namespace vt::markdown
