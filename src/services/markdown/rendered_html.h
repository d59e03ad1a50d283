#pragma once
// Rewrites of the HTML that the Markdown renderer writes, applied before sanitising.
#include <string>
#include <string_view>

namespace vt::markdown {

// Code blocks holding Mermaid diagrams become <div class="vt-md-diagram"><pre class="mermaid">.
std::string transformMarkdownDiagrams(std::string_view html);
// `codeClass` is the code element's class attribute, `innerHtml` the block's escaped text.
bool isMermaidDiagram(std::string_view codeClass, std::string_view innerHtml);
// The diagram text of a block, decoded, without a leading "mermaid" line.
std::string normalizeMermaidSource(std::string_view innerHtml);
// Mermaid cannot draw nested alt blocks: inner alt/else lines become notes, inner ends go.
std::string sanitizeSequenceDiagramNestedAlt(std::string_view source);

// Every <table> ... </table> is wrapped in <div class="vt-md-table-wrap"> once.
std::string wrapMarkdownTables(std::string_view html);

}  // namespace vt::markdown
