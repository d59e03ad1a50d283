#pragma once
// HTML fragments parsed by gumbo into a private arena. Freeing the arena at once (rather than
// through gumbo_destroy_output, which recurses over the tree) and walking with an explicit stack
// keep hostile nesting depths from exhausting the stack; the parse runs within a work budget
// (work_budget.h), since gumbo's work grows with the square of the nesting depth.
#include <gumbo.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/markdown/work_budget.h"

namespace vt::markdown {

class ParseArena;

class HtmlFragment {
 public:
  // Parsed as the content of a body element, within the work budget for its size.
  explicit HtmlFragment(std::string_view html);
  HtmlFragment(std::string_view html, WorkBudget budget);
  ~HtmlFragment();
  HtmlFragment(const HtmlFragment&) = delete;
  HtmlFragment& operator=(const HtmlFragment&) = delete;

  // False when the parse ran out of its budget; the fragment then has no nodes.
  bool complete() const { return complete_; }
  // The nodes of the fragment, in document order.
  const GumboVector& nodes() const;

 private:
  static void parse(void* self);

  std::string buffer_;  // gumbo's nodes point into it
  std::unique_ptr<ParseArena> arena_;
  GumboOutput* output_ = nullptr;
  bool complete_ = false;
};

// The children of an element or template node; empty for other nodes.
const GumboVector* childNodes(const GumboNode* node);
// Lower-case name of an element, also for tags gumbo does not know ("" for other nodes).
std::string elementName(const GumboNode* node);
bool isTextNode(const GumboNode* node);

// Calls visitor.enter(node) for every node in document order; when it returns true for an
// element its children follow, then visitor.leave(node).
template <class Visitor>
void walkNodes(const GumboVector& top, Visitor& visitor) {
  struct Frame {
    const GumboVector* list;
    unsigned next;
    const GumboNode* owner;
  };
  std::vector<Frame> stack{{&top, 0, nullptr}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.list->length) {
      const GumboNode* owner = frame.owner;
      stack.pop_back();
      if (owner != nullptr) visitor.leave(owner);
      continue;
    }
    const auto* node = static_cast<const GumboNode*>(frame.list->data[frame.next++]);
    if (!visitor.enter(node)) continue;
    if (const GumboVector* children = childNodes(node)) stack.push_back({children, 0, node});
  }
}

// Text with its character references decoded the way an HTML parser decodes body text.
std::string decodeHtmlEntities(std::string_view text);

}  // namespace vt::markdown
