#include "platform/markdown/html_fragment.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "platform/base/ascii.h"

namespace vt::markdown {

// Bump allocator: gumbo allocates many small pieces and frees them all together.
struct HtmlFragment::Arena {
  static constexpr std::size_t kBlockSize = 64 * 1024;
  static constexpr std::size_t kAlign = alignof(std::max_align_t);

  std::vector<std::unique_ptr<std::byte[]>> blocks;
  std::byte* cursor = nullptr;
  std::size_t left = 0;

  void* allocate(std::size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size > kBlockSize / 4) {
      blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
      return blocks.back().get();
    }
    if (size > left) {
      blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockSize));
      cursor = blocks.back().get();
      left = kBlockSize;
    }
    void* p = cursor;
    cursor += size;
    left -= size;
    return p;
  }

  static void* gumboAllocate(void* self, std::size_t size) { return static_cast<Arena*>(self)->allocate(size); }
  static void gumboFree(void*, void*) {}
};

HtmlFragment::HtmlFragment(std::string_view html) : buffer_(html), arena_(std::make_unique<Arena>()) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Arena::gumboAllocate;
  options.deallocator = &Arena::gumboFree;
  options.userdata = arena_.get();
  options.max_errors = 0;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  output_ = gumbo_parse_with_options(&options, buffer_.data(), buffer_.size());
}

HtmlFragment::~HtmlFragment() = default;  // the arena holds every node

const GumboVector& HtmlFragment::nodes() const {
  static const GumboVector kEmpty{nullptr, 0, 0};
  if (output_ == nullptr || output_->root == nullptr) return kEmpty;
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
    const auto* hit = std::ranges::find_if(kEscapes, [&](const auto& e) { return text.substr(amp).starts_with(e.first); });
    if (hit == std::end(kEscapes)) return std::nullopt;
    out += hit->second;
    pos = amp + hit->first.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string decodeHtmlEntities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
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
  struct Collector {
    std::string out;
    bool enter(const GumboNode* node) {
      if (isTextNode(node)) out += node->v.text.text;
      return true;
    }
    void leave(const GumboNode*) {}
  } collector;
  walkNodes(fragment.nodes(), collector);
  return std::move(collector.out);
}

}  // namespace vt::markdown
