/*
 * Builds each sanitising policy once, on first use, and returns a reference that lasts as long as
 * the process; the wider ones start from ugcPolicy and add to it.
 */
#include "services/markdown/site_policies.h"

namespace vt::markdown {

const SanitizePolicy& userHtmlPolicy() {
  static const SanitizePolicy policy = ugcPolicy();
  return policy;
}

const SanitizePolicy& itemDetailPolicy() {
  static const SanitizePolicy policy = [] {
    SanitizePolicy p = ugcPolicy();
    // The names must match those the diagram and table rewrites write. The anchors demand one
    // whole name, so "mermaid wide" does not fit.
    p.allowAttrs({"class"}, attrMatching("^(?:mermaid|vt-md-diagram|vt-md-table-wrap)$"), {"pre", "div"});
    return p;
  }();
  return policy;
}

const SanitizePolicy& publicPagePolicy() {
  static const SanitizePolicy policy = [] {
    SanitizePolicy p = ugcPolicy();
    p.allowElements({"header", "footer"});
    // An id starts with a letter: "top-1" fits, "1top" does not.
    p.allowAttrs({"id"}, attrMatching(R"(^[a-zA-Z][a-zA-Z0-9_\-:.]*$)"),
                 {"section", "div", "h1", "h2", "h3", "h4", "p", "article", "header", "footer"});
    p.allowAttrs({"class"}, attrMatching(R"(^[a-zA-Z0-9_\-\s]+$)"),
                 {"section", "div", "p", "h1", "h2", "h3", "h4", "article", "header", "footer", "span", "i", "ul", "ol",
                  "li", "a"});
    p.allowAttrs({"aria-hidden", "aria-labelledby", "role"}, anyAttrValue,
                 {"section", "div", "i", "footer", "header", "article"});
    return p;
  }();
  return policy;
}

}  // namespace vt::markdown
