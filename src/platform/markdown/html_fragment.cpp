/*
 * Parses HTML with gumbo into an arena the fragment owns, offers small helpers for reading the
 * resulting nodes, and uses both to decode character references in plain text. Nodes point into
 * the fragment's own buffer and arena, so they are valid only while the fragment lives. A parse
 * stopped by its budget leaves an empty node list, which callers tell from empty input through
 * `complete()`.
 */
#include "platform/markdown/html_fragment.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "platform/base/ascii.h"
#include "platform/markdown/parse_arena.h"

namespace vt::markdown {

namespace {

void* gumboAllocate(void* arena, std::size_t size) { return static_cast<ParseArena*>(arena)->allocate(size); }
// Pieces stay in the arena until the fragment goes, so a free from gumbo has nothing to do.
void gumboFree(void*, void*) {}

}  // namespace

HtmlFragment::HtmlFragment(std::string_view html) : HtmlFragment(html, WorkBudget::forText(html.size())) {}

HtmlFragment::HtmlFragment(std::string_view html, WorkBudget budget)
    : buffer_(html), arena_(std::make_unique<ParseArena>()) {
  // `buffer_` and `arena_` are set up before this call because `parse` reads both through the
  // `self` pointer.
  complete_ = runWithinBudget(budget, &HtmlFragment::parse, this);
  if (!complete_) output_ = nullptr;
}

void HtmlFragment::parse(void* self) {
  auto* fragment = static_cast<HtmlFragment*>(self);
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &gumboAllocate;
  options.deallocator = &gumboFree;
  options.userdata = fragment->arena_.get();
  // No parse errors are recorded; nothing here reads them, and each would cost memory.
  options.max_errors = 0;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  // The member buffer is parsed rather than the constructor's argument, whose text may be gone
  // before the nodes are used.
  fragment->output_ = gumbo_parse_with_options(&options, fragment->buffer_.data(), fragment->buffer_.size());
}

HtmlFragment::~HtmlFragment() = default;  // the arena holds every node

const GumboVector& HtmlFragment::nodes() const {
  static const GumboVector kEmpty{nullptr, 0, 0};
  if (output_ == nullptr || output_->root == nullptr) return kEmpty;
  // A fragment parse puts an html element at the root, and the fragment's own nodes are its
  // children.
  return output_->root->v.element.children;
}

const GumboVector* childNodes(const GumboNode* node) {
  if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) return &node->v.element.children;
  return nullptr;
}

std::string elementName(const GumboNode* node) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return {};
  const GumboElement& element = node->v.element;
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  // Works on a copy, since the call below narrows the piece in place: `<Foo bar="1">` becomes
  // `Foo`, returned as "foo".
  GumboStringPiece piece = element.original_tag;
  if (piece.data == nullptr || piece.length == 0) return {};
  gumbo_tag_from_original_text(&piece);
  return lowerAscii(std::string_view(piece.data, piece.length));
}

bool isTextNode(const GumboNode* node) {
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA;
}

namespace {

// The references the Markdown renderer writes, decoded without a parse; nothing for text that
// holds any other reference.
std::optional<std::string> decodeRendererEscapes(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEscapes[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', pos)) {
    out.append(text.substr(pos, amp - pos));
    // No entry is a prefix of another, so their order does not matter.
    const auto* hit =
        std::ranges::find_if(kEscapes, [&](const auto& e) { return text.substr(amp).starts_with(e.first); });
    if (hit == std::end(kEscapes)) return std::nullopt;
    out += hit->second;
    // The search resumes after the whole reference, so nothing is decoded twice: "&amp;lt;" gives
    // "&lt;", not "<".
    pos = amp + hit->first.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string decodeHtmlEntities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  // Text holding only the renderer's own references skips the parse; one other reference, or a
  // bare "&", sends the whole text through gumbo.
  if (std::optional<std::string> quick = decodeRendererEscapes(text)) return std::move(*quick);
  // Every "<" turned into a reference keeps the parser in text, so only references change.
  std::string source;
  source.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '<') {
      source += "&lt;";
    } else {
      source += c;
    }
  }
  const HtmlFragment fragment(source);
  // Out of budget, the text is returned with its references undecoded rather than cut short.
  if (!fragment.complete()) return std::string(text);
  struct Collector {
    std::string out;
    bool enter(const GumboNode* node) {
      if (isTextNode(node)) out += node->v.text.text;
      return true;
    }
    void leave(const GumboNode*) {}
  } collector;
  // The decoded text may be split over several nodes, so the pieces are joined in document order.
  walkNodes(fragment.nodes(), collector);
  return std::move(collector.out);
}

}  // namespace vt::markdown
