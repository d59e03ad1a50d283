/*
 * Exercises the sanitiser from the whole down to its parts: HTML in and out under a small policy,
 * the URL rule, the policy for user content, and the parsed tree with its walker. The small policy
 * accepts any value for links and image sources, so a URL refused there was stopped by the
 * sanitiser itself and not by the policy.
 */
#include "platform/markdown/sanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/markdown/html_fragment.h"
#include "platform/markdown/sanitize_policy.h"

namespace vt::markdown {
namespace {

// A small policy of its own, so the cases show what the sanitiser does with any policy.
const SanitizePolicy& testPolicy() {
  // Built once on first use and then shared by reference, so every case runs against the same
  // policy.
  static const SanitizePolicy policy = [] {
    SanitizePolicy p;
    p.allowElements({"p", "b", "a", "img", "pre", "br"});
    p.allowAttrs({"href"}, anyAttrValue, {"a"});
    p.allowAttrs({"src", "alt"}, anyAttrValue, {"img"});
    p.allowAttrs({"rel"}, anyAttrValue, {"a"});
    // Title is allowed on every permitted element, but only with lowercase letters and spaces, so
    // "Not Plain" loses the attribute while its element stays.
    p.allowGlobalAttrs({"title"}, attrMatching("^[a-z ]*$"));
    return p;
  }();
  return policy;
}

// An anchor left without attributes loses its tags and keeps its text, whereas an image that loses
// its source stays as a bare tag.
TEST(SanitizeHtml, KeepsOnlyWhatThePolicyNames) {
  struct Case {
    const char* input;
    const char* output;
  } cases[] = {
      {"<p>text</p>", "<p>text</p>"},
      {"<div><p>in</p></div><span>s</span>", "<p>in</p>s"},                  // unknown elements lose their tags only
      {"<script>x()</script><style>p{}</style><iframe>i</iframe>ok", "ok"},  // these lose their content too
      {"<p title=\"plain words\" id=\"x\">t</p>", "<p title=\"plain words\">t</p>"},
      {"<p title=\"Not Plain\">t</p>", "<p>t</p>"},
      {"<b title=\"ok\" onclick=\"x()\">b</b>", "<b title=\"ok\">b</b>"},
      {"<a href=\"/x\">l</a>", "<a href=\"/x\" rel=\"nofollow\">l</a>"},
      {"<a href=\"/x\" rel=\"author\">l</a>", "<a href=\"/x\" rel=\"author nofollow\">l</a>"},
      {"<a href=\"javascript:x()\">l</a>", "l"},  // nothing left of the anchor
      {"<img src=\" /i.png \" alt=\"a&quot;b\">", "<img src=\"/i.png\" alt=\"a&#34;b\"/>"},
      {"<img src=\"data:image/png;base64,AA\">", "<img/>"},
      {"1 < 2 & <b>3 > 2</b>", "1 &lt; 2 &amp; <b>3 &gt; 2</b>"},
      {"<!-- note --><p>c</p>", "<p>c</p>"},
      {"<p>open<b>bold", "<p>open<b>bold</b></p>"},
      {"<pre>\n\nkeep</pre>", "<pre>\n\nkeep</pre>"},
      {"a<br>b", "a<br/>b"},
  };
  // The second pass guards against output that grows or changes when sanitised again. For example,
  // the first pass adds rel="nofollow" to a link, and the next must find it there and not append
  // another.
  for (const Case& c : cases) {
    const std::string once = sanitizeHtml(c.input, testPolicy());
    EXPECT_EQ(once, c.output) << c.input;
    EXPECT_EQ(sanitizeHtml(once, testPolicy()), once) << c.input;  // clean output stays as it is
  }
}

// A colon marks a scheme only when no slash comes before it, so "a/b:c" is a relative path while
// ":x" is refused for its empty scheme. Case and surrounding spaces do not matter, but a tab
// inside the scheme or a broken percent escape is refused.
TEST(SanitizePolicy, UrlsAreHttpMailtoOrRelative) {
  struct Case {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"https://example.test/a?b#c", true},
      {"HTTP://EXAMPLE.TEST", true},
      {"mailto:a@example.test", true},
      {"/path", true},
      {"page.html", true},
      {"//cdn.example.test/x", true},
      {"?q=1", true},
      {"a/b:c", true},
      {"  http://x.test  ", true},
      {"javascript:x()", false},
      {"JavaScript:x()", false},
      {"java\tscript:x()", false},
      {"data:text/html,x", false},
      {"ftp://x.test", false},
      {":x", false},
      {"1http://x", false},
      {"/bad%zz", false},
      {"vbscript:x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isAllowedUrl(c.url), c.allowed) << c.url;
  EXPECT_TRUE(isUrlAttr("href"));
  EXPECT_FALSE(isUrlAttr("title"));
}

TEST(SanitizePolicy, UgcPolicyAllowsCommonMarkupOnly) {
  const SanitizePolicy policy = ugcPolicy();
  for (const char* kept : {"p", "a", "img", "table", "pre", "code", "details", "ol", "li"})
    EXPECT_TRUE(policy.allowsElement(kept)) << kept;
  for (const char* dropped : {"script", "style", "form", "input", "iframe", "object", "svg", "font"})
    EXPECT_FALSE(policy.allowsElement(dropped)) << dropped;
  // The value counts as well as the name: "RTL" passes in capitals, while "up" is no text
  // direction.
  EXPECT_TRUE(policy.allowsAttr("span", "dir", "RTL"));
  EXPECT_FALSE(policy.allowsAttr("span", "dir", "up"));
  EXPECT_FALSE(policy.allowsAttr("p", "style", "color:red"));
  EXPECT_FALSE(policy.allowsAttr("p", "class", "x"));
}

// Given the time their parse takes, depths far past any document are walked without exhausting
// the stack (within the budget for their size they are refused; see work_budget_test.cpp).
TEST(HtmlFragment, HostileNestingDepthsAreWalked) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<div>";
  deep += "x";
  // Allows 600 seconds and 16 GiB, so that the budget does not cut the parse short and the walk
  // gets the whole tree.
  const HtmlFragment fragment(deep, WorkBudget(int64_t{600} * 1'000'000'000, std::size_t{1} << 34));
  ASSERT_TRUE(fragment.complete());
  // Visitor for walkNodes. Returning false from enter means the node was not opened, so leave must
  // not be called for it; a text node adds its text and leaves the count alone.
  struct Depth {
    int open = 0;
    int deepest = 0;
    std::string text;
    bool enter(const GumboNode* node) {
      if (isTextNode(node)) text += node->v.text.text;
      if (elementName(node).empty()) return false;
      deepest = std::max(deepest, ++open);
      return true;
    }
    void leave(const GumboNode*) { --open; }
  } depth;
  walkNodes(fragment.nodes(), depth);
  // One level for each div shows that no wrapper element is handed to the visitor, and open back
  // at zero shows that every enter was paired with a leave.
  EXPECT_EQ(depth.deepest, 20000);
  EXPECT_EQ(depth.open, 0);
  EXPECT_EQ(depth.text, "x");
  // Hex 41 is A and decimal 66 is B; a name that is not a known entity stays as written.
  EXPECT_EQ(decodeHtmlEntities("a &amp; b &lt;&#x41;&#66;&nbsp;&bogus;"), "a & b <AB\u00a0&bogus;");
}

}  // namespace
}  // namespace vt::markdown
