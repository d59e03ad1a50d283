#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <array>
#include <memory>
#include <mutex>

#include "platform/markdown/commonmark.h"
#include "platform/markdown/render_budget.h"

namespace vt::markdown {
namespace {

// CommonMark plus GitHub's extensions; without CMARK_OPT_UNSAFE raw HTML is written as a
// comment, which the sanitiser then drops.
constexpr int kOptions = CMARK_OPT_HARDBREAKS;

const std::array<cmark_syntax_extension*, 5>& gfmExtensions() {
  static const std::array<cmark_syntax_extension*, 5> extensions = [] {
    cmark_gfm_core_extensions_ensure_registered();
    return std::array{cmark_find_syntax_extension("table"), cmark_find_syntax_extension("strikethrough"),
                      cmark_find_syntax_extension("autolink"), cmark_find_syntax_extension("tasklist"),
                      cmark_find_syntax_extension("tagfilter")};
  }();
  return extensions;
}

// Deeper nesting than any real document needs; the HTML parser behind the sanitiser slows down
// with the square of the depth, so such output counts as a failed rendering.
constexpr int kMaxNesting = 256;

// The renderer's tags are balanced, its text and attribute values escaped, and its void
// elements self-closed, so counting tags gives the nesting depth.
bool nestsTooDeep(std::string_view html) {
  int depth = 0;
  for (std::size_t pos = html.find('<'); pos != std::string_view::npos; pos = html.find('<', pos + 1)) {
    if (html.compare(pos, 4, "<!--") == 0) continue;
    if (pos + 1 < html.size() && html[pos + 1] == '/') {
      --depth;
      continue;
    }
    const std::size_t end = html.find('>', pos);
    if (end == std::string_view::npos) break;
    if (html[end - 1] == '/') continue;
    if (++depth > kMaxNesting) return true;
  }
  return false;
}

// The library's inline parser keeps its special characters in one process-wide table that every
// parser adds the extensions' characters to at the start and removes them from at the finish, so
// two parses at once can lose a third one's autolinks. Parsing is short; rendering runs outside.
std::mutex parseMutex;

struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};

}  // namespace

std::optional<std::string> renderCommonMark(std::string_view markdown) {
  if (!fitsRenderBudget(markdown)) return std::nullopt;
  const std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(kOptions));
  if (!parser) return std::nullopt;
  for (cmark_syntax_extension* extension : gfmExtensions()) {
    if (extension == nullptr || cmark_parser_attach_syntax_extension(parser.get(), extension) == 0) return std::nullopt;
  }
  std::unique_lock parsing(parseMutex);
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  const std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));
  parsing.unlock();
  if (!document) return std::nullopt;
  char* rendered = cmark_render_html(document.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get()));
  if (rendered == nullptr) return std::nullopt;
  std::string html(rendered);
  cmark_get_default_mem_allocator()->free(rendered);
  if (html.size() > kMaxRenderedBytes || nestsTooDeep(html)) return std::nullopt;
  return html;
}

}  // namespace vt::markdown
