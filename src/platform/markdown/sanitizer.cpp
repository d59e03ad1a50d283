/*
 * Parses the fragment into a tree and writes it back in one walk: walkNodes drives a Writer, which
 * appends text and tags straight to the output string. Writer keeps a stack with one entry per
 * entered element, so each leave closes what its enter opened; the walk must therefore call leave
 * only for nodes whose enter returned true. The tree has to outlive the writing, since attribute
 * names are views into it. When the parse is incomplete no tree is written, and sanitizeHtml falls
 * back to escaping the input.
 */
#include "platform/markdown/sanitizer.h"

#include <optional>
#include <vector>

#include "platform/markdown/html_fragment.h"
#include "platform/tmpl/escape.h"

namespace vt::markdown {
namespace {

bool isVoidElement(std::string_view name) {
  return name == "br" || name == "hr" || name == "wbr" || name == "img" || name == "col" || name == "area";
}

// Compares whole tokens split at HTML white space, with case significant: "nofollowed" does not
// count as "nofollow".
bool hasToken(std::string_view list, std::string_view token) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    const std::size_t start = list.find_first_not_of(" \t\n\f\r", pos);
    if (start == std::string_view::npos) break;
    std::size_t end = list.find_first_of(" \t\n\f\r", start);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(start, end - start) == token) return true;
    pos = end;
  }
  return false;
}

// The name points into the parse tree, while the value is a copy because addNofollow may change
// it.
struct Attr {
  std::string_view name;
  std::string value;
};

class Writer {
 public:
  Writer(const SanitizePolicy& policy, std::string& out) : policy_(policy), out_(out) {}

  bool enter(const GumboNode* node) {
    if (isTextNode(node)) {
      tmpl::appendHtmlEscaped(node->v.text.text, out_);
      return false;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return false;
    const std::string name = elementName(node);
    // Tested before the policy, so an allow-list entry cannot bring such an element back.
    if (dropsContent(name)) return false;
    // The empty entry for an unwritten tag keeps the stack in step with leave, which pops once per
    // entered element.
    openTags_.push_back(writeStartTag(node, name) ? name : std::string());
    return true;
  }

  void leave(const GumboNode*) {
    const std::string name = std::move(openTags_.back());
    openTags_.pop_back();
    if (!name.empty() && !isVoidElement(name)) out_ += "</" + name + ">";
  }

 private:
  // Writes the start tag of an allowed element; false when only the content is to be kept.
  bool writeStartTag(const GumboNode* node, const std::string& name) {
    if (!policy_.allowsElement(name)) return false;
    std::vector<Attr> attrs = allowedAttrs(node, name);
    const bool isLink = (name == "a" || name == "area") && hasAttr(attrs, "href");
    // Works on the filtered list, so an anchor whose href was refused gets no rel added and can
    // still end up empty below.
    if (isLink) addNofollow(attrs);
    // An anchor with nothing left (its URL refused, say) would be an empty shell.
    if (name == "a" && attrs.empty()) return false;
    out_ += '<';
    out_ += name;
    for (const Attr& attr : attrs) {
      out_ += ' ';
      out_ += attr.name;
      out_ += "=\"";
      tmpl::appendHtmlEscaped(attr.value, out_);
      out_ += '"';
    }
    out_ += isVoidElement(name) ? "/>" : ">";
    // The parser eats one line feed right after <pre>; keep the author's one.
    if (name == "pre" && startsWithLineFeed(node)) out_ += '\n';
    return true;
  }

  std::vector<Attr> allowedAttrs(const GumboNode* node, const std::string& element) const {
    std::vector<Attr> attrs;
    const GumboVector& list = node->v.element.attributes;
    for (unsigned i = 0; i < list.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(list.data[i]);
      // The name alone does not show the prefix of an attribute such as xlink:href, so namespaced
      // ones are dropped rather than matched as a plain href.
      if (a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
      const std::string_view attrName = a->name;
      const std::string_view value = a->value;
      if (!policy_.allowsAttr(element, attrName, value)) continue;
      if (isUrlAttr(attrName) && !isAllowedUrl(value)) continue;
      attrs.push_back({attrName, std::string(isUrlAttr(attrName) ? trimUrl(value) : value)});
    }
    return attrs;
  }

  static std::string_view trimUrl(std::string_view v) {
    while (!v.empty() && static_cast<unsigned char>(v.front()) <= 0x20) v.remove_prefix(1);
    while (!v.empty() && static_cast<unsigned char>(v.back()) <= 0x20) v.remove_suffix(1);
    return v;
  }

  static bool hasAttr(const std::vector<Attr>& attrs, std::string_view name) {
    for (const Attr& a : attrs) {
      if (a.name == name) return true;
    }
    return false;
  }

  static void addNofollow(std::vector<Attr>& attrs) {
    for (Attr& a : attrs) {
      if (a.name != "rel") continue;
      // An empty rel becomes "nofollow" and "noopener" becomes "noopener nofollow"; a list that
      // already has the token stays as it is.
      if (!hasToken(a.value, "nofollow")) a.value = a.value.empty() ? "nofollow" : a.value + " nofollow";
      return;
    }
    attrs.push_back({"rel", "nofollow"});
  }

  static bool startsWithLineFeed(const GumboNode* node) {
    const GumboVector& children = node->v.element.children;
    if (children.length == 0) return false;
    const auto* first = static_cast<const GumboNode*>(children.data[0]);
    return isTextNode(first) && first->v.text.text[0] == '\n';
  }

  const SanitizePolicy& policy_;
  std::string& out_;
  std::vector<std::string> openTags_;  // "" for elements written without tags
};

}  // namespace

std::optional<std::string> sanitizeHtmlWithinBudget(std::string_view html, const SanitizePolicy& policy) {
  const HtmlFragment fragment(html);
  if (!fragment.complete()) return std::nullopt;
  std::string out;
  // Only a first guess: escaping and added rel attributes can make the output longer than the
  // input.
  out.reserve(html.size());
  Writer writer(policy, out);
  walkNodes(fragment.nodes(), writer);
  return out;
}

std::string sanitizeHtml(std::string_view html, const SanitizePolicy& policy) {
  if (std::optional<std::string> clean = sanitizeHtmlWithinBudget(html, policy)) return std::move(*clean);
  std::string escaped;
  tmpl::appendHtmlEscaped(html, escaped);
  return escaped;
}

}  // namespace vt::markdown
