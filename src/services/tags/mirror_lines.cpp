/*
 * Converts between stored or submitted text and a list of lines. Both readers share nonEmptyLines
 * and differ only in their limit; the writer applies the trimming and the limit again on its own.
 */
#include "services/tags/mirror_lines.h"

#include <limits>

#include "platform/base/utf8.h"

namespace vt::services {

namespace {

std::vector<std::string> nonEmptyLines(std::string_view text, size_t limit) {
  std::vector<std::string> out;
  text = utf8::trimSpace(text);
  // The limit counts kept lines only, so blank lines between them use up none of it.
  while (!text.empty() && out.size() < limit) {
    size_t lf = text.find('\n');
    // A CR ending a line is white space and goes with the trim.
    std::string_view line = utf8::trimSpace(text.substr(0, lf));
    if (!line.empty()) out.emplace_back(line);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
  }
  return out;
}

}  // namespace

std::vector<std::string> SplitItemMirrorURLs(std::string_view stored) {
  return nonEmptyLines(stored, std::numeric_limits<size_t>::max());
}

std::vector<std::string> ParseFormMirrorLines(std::string_view field) { return nonEmptyLines(field, kMaxMirrorLines); }

std::string JoinItemMirrorLines(const std::vector<std::string>& urls) {
  std::string out;
  size_t kept = 0;
  for (const std::string& url : urls) {
    std::string_view line = utf8::trimSpace(url);
    if (line.empty()) continue;
    // Tested after the blank check, so empty entries do not count towards the 12.
    if (kept == kMaxMirrorLines) break;
    if (kept++ > 0) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace vt::services
