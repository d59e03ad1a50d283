/*
 * Estimates from the source text alone, in one pass over its lines, whether rendering would cost
 * too much. Size and nesting are checked directly, while runs of non-blank lines are treated as
 * possible tables.
 */
#include "platform/markdown/render_budget.h"

#include <algorithm>

namespace vt::markdown {
namespace {

// Quote markers and list bullets before the line's text starts.
std::size_t lineNesting(std::string_view line) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') continue;
    // A bullet needs a space or the line's end after it, so "**bold**" counts 0 and "> - text"
    // counts 2.
    const bool bullet = (c == '-' || c == '*' || c == '+') && (i + 1 == line.size() || line[i + 1] == ' ');
    if (c != '>' && !bullet) break;
    ++depth;
  }
  return depth;
}

bool blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

}  // namespace

bool fitsRenderBudget(std::string_view markdown) {
  if (markdown.size() > kMaxRenderSourceBytes) return false;
  std::size_t cells = 0;
  std::size_t runLines = 0;
  std::size_t runWidest = 0;
  auto closeRun = [&] {
    // One line cannot form a table, so it costs nothing. Three lines with at most 4 pipes count as
    // (4 + 1) * 3 = 15 cells.
    if (runLines > 1) cells += (runWidest + 1) * runLines;
    runLines = runWidest = 0;
  };
  while (!markdown.empty()) {
    const std::size_t end = markdown.find('\n');
    const std::string_view line = markdown.substr(0, end);
    markdown = end == std::string_view::npos ? std::string_view{} : markdown.substr(end + 1);
    if (lineNesting(line) > kMaxLineNesting) return false;
    if (blank(line)) {
      closeRun();
      continue;
    }
    ++runLines;
    runWidest = std::max<std::size_t>(runWidest, std::count(line.begin(), line.end(), '|'));
    if (runLines > 1 && runWidest > kMaxTableColumns) return false;
  }
  // The last run may end with the text instead of a blank line.
  closeRun();
  return cells <= kMaxTableCells;
}

}  // namespace vt::markdown
