/*
 * Finds code blocks in rendered HTML and replaces those that hold Mermaid source with diagram
 * containers. transformMarkdownDiagrams walks the matches from left to right and copies everything
 * between them unchanged. For each block isMermaidDiagram decides by class or content, and
 * normalizeMermaidSource decodes the text and flattens nested alternatives before it is escaped
 * again.
 */
#include <re2/re2.h>

#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/html_escape.h"
#include "platform/base/utf8.h"
#include "platform/markdown/html_fragment.h"
#include "services/markdown/rendered_html.h"

namespace vt::markdown {
namespace {

// Group 1 is the optional class and group 2 the body, matched lazily so that two blocks in a row
// are not taken as one. A code element with any other attribute does not match.
const RE2& codeBlockPattern() {
  static const RE2 re(R"re((?is)<pre>\s*<code(?:\s+class="([^"]*)")?>(.*?)</code>\s*</pre>)re");
  return re;
}

// A keyword must open a line. Graphs also need a direction, so "graph TD" counts and "graph of
// sales" does not; "pie" needs a blank or the line end after it, which keeps out "piece".
const RE2& diagramKeywordPattern() {
  static const RE2 re(
      "(?m)^[\t\f\r ]*(?:"
      "(?:graph|flowchart)[\t\f\r ]+(?:TD|LR|BT|RL|TB)|"
      "sequenceDiagram|classDiagram|erDiagram|gantt|journey|gitGraph|C4Context|mindmap|timeline|block-beta|"
      "quadrantChart|sankey-beta|xychart-beta|requirementDiagram|"
      "stateDiagram-v|"
      "pie(?:[\t\f\r ]|$))");
  return re;
}

std::string_view sv(const re2::StringPiece& p) { return {p.data(), p.size()}; }

std::string_view trim(std::string_view s) { return utf8::trimSpace(s); }

bool startsWithMermaidWord(std::string_view s) { return s.size() >= 7 && lowerAscii(s.substr(0, 7)) == "mermaid"; }

// The views point into s, which must outlive them. A final line break yields a last empty line, so
// joining the lines with line breaks gives the same text back.
std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = s.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(s.substr(start));
      return lines;
    }
    lines.push_back(s.substr(start, end - start));
    start = end + 1;
  }
}

// The note that stands in for an inner alt or else line, keeping its indentation.
std::string nestedAltNote(std::string_view line, std::string_view rest) {
  const std::size_t indent = line.find_first_not_of(" \t");
  return std::string(line.substr(0, indent == std::string_view::npos ? line.size() : indent)) +
         "Note right of P: " + std::string(trim(rest));
}

}  // namespace

// A class that names Mermaid settles it without a look at the text. Otherwise the decoded text
// must show a diagram keyword, after a leading "mermaid" line if there is one.
bool isMermaidDiagram(std::string_view codeClass, std::string_view innerHtml) {
  const std::string cls = lowerAscii(trim(codeClass));
  if (cls.find("language-mermaid") != std::string::npos || cls == "mermaid") return true;
  const std::string decoded = decodeHtmlEntities(innerHtml);
  std::string_view text = trim(decoded);
  if (text.empty()) return false;
  if (startsWithMermaidWord(text)) {
    const std::size_t lineEnd = text.find('\n');
    // The word with no line after it names a diagram but holds none.
    if (lineEnd == std::string_view::npos) return false;
    text = trim(text.substr(lineEnd + 1));
  }
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), diagramKeywordPattern());
}

std::string normalizeMermaidSource(std::string_view innerHtml) {
  const std::string decoded = decodeHtmlEntities(innerHtml);
  std::string_view text = trim(decoded);
  if (startsWithMermaidWord(text)) {
    if (const std::size_t lineEnd = text.find('\n'); lineEnd != std::string_view::npos) {
      text = trim(text.substr(lineEnd + 1));
    }
  }
  return sanitizeSequenceDiagramNestedAlt(text);
}

std::string sanitizeSequenceDiagramNestedAlt(std::string_view source) {
  std::string text;
  text.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    text += source[i];
  }
  const std::vector<std::string_view> lines = splitLines(text);
  int altLines = 0;
  for (std::string_view line : lines) {
    if (trim(line).starts_with("alt ")) ++altLines;
  }
  // Nesting takes at least two alt lines, so anything less is returned with just its CR LF pairs
  // shortened.
  if (text.find("sequenceDiagram") == std::string::npos || altLines < 2) return text;

  std::string out;
  out.reserve(text.size() + 64);
  bool first = true;
  const auto emit = [&](std::string_view line) {
    if (!first) out += '\n';
    out += line;
    first = false;
  };
  // Counts open alt blocks. For alt A, alt B, end, end it goes 1, 2, 1, 0: the first alt and the
  // last end are kept, alt B becomes a note and the inner end is dropped.
  int depth = 0;
  for (std::string_view line : lines) {
    const std::string_view t = trim(line);
    if (t.starts_with("alt ")) {
      ++depth;
      emit(depth >= 2 ? nestedAltNote(line, t.substr(4)) : std::string(line));
    } else if (t.starts_with("else ") && depth >= 2) {
      emit(nestedAltNote(line, t.substr(5)));
    } else if (t == "end") {
      if (depth >= 2) {
        --depth;
      } else {
        emit(line);
        depth = 0;
      }
    } else {
      emit(line);
    }
  }
  return out;
}

std::string transformMarkdownDiagrams(std::string_view html) {
  const re2::StringPiece input(html.data(), html.size());
  std::string out;
  out.reserve(html.size());
  std::size_t pos = 0;
  re2::StringPiece groups[3];
  while (pos < html.size() && codeBlockPattern().Match(input, pos, html.size(), RE2::UNANCHORED, groups, 3)) {
    // The groups point into html itself, so the pointer difference is the offset of the match.
    const std::size_t start = static_cast<std::size_t>(groups[0].data() - html.data());
    out.append(html.substr(pos, start - pos));
    pos = start + groups[0].size();
    // An optional group that took no part in the match has a null data pointer.
    const std::string_view codeClass = groups[1].data() == nullptr ? std::string_view() : sv(groups[1]);
    std::string source;
    if (isMermaidDiagram(codeClass, sv(groups[2]))) source = normalizeMermaidSource(sv(groups[2]));
    // Reached for ordinary code and for a Mermaid block with nothing in it; both keep their
    // original markup.
    if (source.empty()) {
      out.append(sv(groups[0]));
      continue;
    }
    out += R"(<div class="vt-md-diagram"><pre class="mermaid">)";
    // The source was decoded above, so it has to be escaped again or its "<" and "&" would be read
    // as markup.
    out += escapeHtml(source, HtmlQuotes::BothNumeric);
    out += "</pre></div>";
  }
  out.append(html.substr(pos));
  return out;
}

}  // namespace vt::markdown
