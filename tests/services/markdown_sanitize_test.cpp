/*
 * Feeds HTML to two cleaning policies, one for public pages and one for item details, and compares
 * the written markup exactly. A shared table of hostile input has to give the same result under
 * both, and cleaning that result again must change nothing. Further tests cover which URLs survive
 * in links and images, and then the places where the two policies part, chiefly classes, layout
 * elements and ids. Refusal usually costs only an attribute or a tag, while the text inside stays.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/markdown/sanitizer.h"
#include "services/markdown/markdown.h"
#include "services/markdown/site_policies.h"

namespace vt::services {
namespace {

using namespace std::literals;

// One input and the exact markup it must turn into. The link test reuses it for bare URLs, which
// it puts into an element itself.
struct Case {
  std::string_view input;
  std::string_view expected;
};

std::string publicPage(std::string_view html) { return SanitizePublicPageHTML(html).html; }
// Calls the cleaner directly with the policy, without the markdown renderer in front, so raw tags
// reach the policy instead of being removed earlier.
std::string itemDetail(std::string_view html) { return markdown::sanitizeHtml(html, markdown::itemDetailPolicy()); }

// Hostile HTML that must come out inert; both policies share the base rules these exercise.
constexpr Case kHostileHtml[] = {
    // script and other elements whose content goes with them
    {"<script>alert(1)</script>ok", "ok"},
    {"<SCRIPT SRC=//evil.example/x.js></SCRIPT>ok", "ok"},
    {"<script>alert(1)", ""},
    {"<style>body{display:none}</style>s", "s"},
    {"<iframe src=\"https://evil.example\">inner</iframe>after", "after"},
    {"<object data=x><param name=a value=b>fallback</object>z", "z"},
    {"<noscript><p>n</p></noscript><nostyle>ns</nostyle><title>t</title>x", "x"},
    {"<frameset><frame src=x></frameset>x", "x"},
    {"<noembed>e</noembed><noframes>f</noframes>x", "x"},
    // tags split and nested to fool a filter
    {"<scr<script>ipt>alert(1)</script>", "ipt&gt;alert(1)"},
    {"<<script>alert(1)//<</script>", "&lt;"},
    {"<scr\0ipt>alert(1)</script>"sv, "alert(1)"},
    {"<textarea><script>alert(1)</script></textarea>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
    {"<xmp><b>x</b></xmp><plaintext><i>p", "&lt;b&gt;x&lt;/b&gt;&lt;i&gt;p"},
    {"<b><i>nested</b></i>", "<b><i>nested</i></b>"},
    {"<p>unclosed<div>block", "<p>unclosed</p><div>block</div>"},
    {"<table><td style=x onclick=y>c</td></table>", "<table><tbody><tr><td>c</td></tr></tbody></table>"},
    {"<template><b>t</b></template>", "<b>t</b>"},
    // event handlers and style attributes
    {"<img src=x onerror=alert(1)>", "<img src=\"x\"/>"},
    {"<div onclick=\"x()\" onMouseOver=y style=\"background:url(javascript:alert(1))\">d</div>", "<div>d</div>"},
    {"<details open ontoggle=alert(1)><summary>s</summary>d</details>",
     "<details open=\"\"><summary>s</summary>d</details>"},
    {"<body onload=alert(1)>b", "b"},
    // comments, conditional comments and CDATA
    {"<!--[if IE]><script>x</script><![endif]-->ok", "ok"},
    {"<!-- <img src=x onerror=alert(1)> -->", ""},
    {"<![CDATA[<script>alert(1)</script>]]>", "alert(1)]]&gt;"},
    // SVG and MathML
    {"<svg onload=alert(1)><circle r=1></circle></svg>x", "x"},
    {"<svg><script>alert(1)</script><style>s</style><text>t</text></svg>", "t"},
    {"<svg><a xlink:href=\"javascript:alert(1)\">s</a></svg>", "s"},
    {"<svg><foreignObject><p>fo</p></foreignObject></svg>", "<p>fo</p>"},
    {"<math><mi xlink:href=\"javascript:alert(1)\">m</mi></math>", "m"},
    {"<svg><![CDATA[<img src=x onerror=alert(1)>]]></svg>", "&lt;img src=x onerror=alert(1)&gt;"},
    // elements that act on the page or leave it
    {"<form action=\"javascript:x\"><input value=1><button>b</button></form>", "b"},
    {"<base href=\"javascript:/\"><meta http-equiv=refresh content=\"0;url=javascript:x\">", ""},
    {"<link rel=stylesheet href=x><embed src=x.swf><applet code=x>a</applet>", "a"},
    // attribute values cannot break out of their quotes
    {"<span id='a\"b' lang=\"en\" dir=\"RTL\">q</span>", "<span id=\"a&#34;b\" lang=\"en\" dir=\"RTL\">q</span>"},
    {"<img alt=\"a&b<c>'\" src=\"/i.png\">", "<img alt=\"a&amp;b&lt;c&gt;&#39;\" src=\"/i.png\"/>"},
    {"<p title='x\" onmouseover=\"y'>t</p>", "<p>t</p>"},
    // links: rel nofollow, target and other rel values refused
    {"<a href=\"http://x.example\" target=\"_blank\" rel=\"opener\">x</a>",
     "<a href=\"http://x.example\" rel=\"nofollow\">x</a>"},
    {"<area href=\"/x\" rel=\"author\" alt=\"a\">", "<area href=\"/x\" rel=\"author nofollow\" alt=\"a\"/>"},
    {"<area href=\"/x\" rel=\"nofollow\">", "<area href=\"/x\" rel=\"nofollow\"/>"},
    {"<a name=\"n\">anchor</a>", "anchor"},
    {"<blockquote cite=\"javascript:x\">q</blockquote><q cite=\"https://s.example/\">c</q>",
     "<blockquote>q</blockquote><q cite=\"https://s.example/\">c</q>"},
    {"<img src=\"data:image/png;base64,AAAA\" alt=\"d\"><img src=\"x:alert(1)\" usemap=\"#m\">",
     "<img alt=\"d\"/><img usemap=\"#m\"/>"},
    // value rules
    {"<meter value=\"0.5\" min=\"abc\" max=\"+1\"></meter><progress value=\"-.5\"></progress>",
     "<meter value=\"0.5\" max=\"+1\"></meter><progress value=\"-.5\"></progress>"},
    {"<span dir=\"up\" lang=\"x\" id=\"!!\" title=\"Fine (title), [ok]\">q</span>",
     "<span title=\"Fine (title), [ok]\">q</span>"},
    {"<bdo dir=\"rtl\">b</bdo><ol type=\"a\"><li value=\"3\">i</li></ol>",
     "<bdo dir=\"rtl\">b</bdo><ol type=\"a\"><li value=\"3\">i</li></ol>"},
    {"<table summary=\"s\" border=1><tr><th scope=\"col\" abbr=\"a\" colspan=2 align=\"left\">h</th></tr></table>",
     "<table summary=\"s\"><tbody><tr><th scope=\"col\" abbr=\"a\" align=\"left\">h</th></tr></tbody></table>"},
    {"<pre>\n\ntwo</pre>", "<pre>\n\ntwo</pre>"},
    {"<font color=red><center>c</center></font>", "c"},
};

// One expected string serves both policies, so the table can hold only cases on which they agree.
// An input they treat differently needs a test of its own, like those further down.
TEST(SanitizeHtml, HostileInputComesOutInert) {
  for (const Case& c : kHostileHtml) {
    EXPECT_EQ(publicPage(c.input), c.expected) << c.input;
    EXPECT_EQ(itemDetail(c.input), c.expected) << c.input;
  }
}

// Cleaning clean output again changes nothing: the output parses to the tree it was written from.
TEST(SanitizeHtml, OutputIsAFixedPoint) {
  // Escaped text is what this guards most. The script inside a textarea comes out as entities, and
  // a second pass must leave them as entities instead of turning them back into a tag. Trees
  // repaired by the parser, such as the table that gained a tbody, must likewise parse to the same
  // shape again.
  for (const Case& c : kHostileHtml) {
    const std::string once = publicPage(c.input);
    EXPECT_EQ(publicPage(once), once) << c.input;
  }
}

// javascript: and data: URLs in every spelling a browser would still follow.
TEST(SanitizeHtml, RefusesScriptUrlsInEverySpelling) {
  // The entity spellings are decoded by the HTML parser before the URL is judged, so they arrive
  // as the plain scheme. Others hide the scheme behind leading control characters or split it with
  // tabs and newlines, which browsers drop. The rest are refused for a scheme outside the
  // permitted ones, a malformed scheme such as one starting with a digit, or a broken percent
  // escape.
  constexpr std::string_view kHrefs[] = {
      "javascript:alert(1)",
      "JaVaScRiPt:alert(1)",
      " javascript:alert(1)",
      "\tjavascript:alert(1) ",
      "&#106;avascript:alert(1)",
      "&#x6A;&#x61;vascript:alert(1)",
      "&#0000106avascript:alert(1)",
      "javascript&colon;alert(1)",
      "java&#x09;script:alert(1)",
      "java&Tab;script:alert(1)",
      "java&NewLine;script:alert(1)",
      "java\tscript:alert(1)",
      "java\nscript:alert(1)",
      "java\rscript:alert(1)",
      "&#14;javascript:alert(1)",
      "\x01javascript:alert(1)",
      "java\x7fscript:alert(1)",
      "java\xEF\xBB\xBFscript:alert(1)",
      "vbscript:msgbox(1)",
      "livescript:alert(1)",
      "data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==",
      "DATA:text/html,<script>alert(1)</script>",
      "file:///etc/passwd",
      "ftp://x.example/",
      ":alert(1)",
      "1javascript:alert(1)",
      "java script:alert(1)",
      "%6Aavascript:alert(1)x:",
      "/path%zz",
  };
  for (std::string_view href : kHrefs) {
    // The same URL goes into a link and an image, as the two are handled differently once it is
    // refused.
    const std::string html = "<a href=\"" + std::string(href) + "\">x</a><img src=\"" + std::string(href) + "\">";
    // Without its href the link has no attribute left and is unwrapped to its text, while the
    // image stays as an empty element.
    EXPECT_EQ(publicPage(html), "x<img/>") << href;
  }
}

TEST(SanitizeHtml, KeepsHttpMailtoAndRelativeUrls) {
  // A colon makes a scheme only before the first slash, which is why a/b:c passes as relative.
  // Outer spaces are trimmed, letter case is kept, and an ampersand that is already escaped is not
  // escaped twice. An empty href is valid and stays, unlike a refused one.
  constexpr Case kLinks[] = {
      {"https://example.com/a?b=1&amp;c=2#d", "https://example.com/a?b=1&amp;c=2#d"},
      {"HTTP://EXAMPLE.COM/", "HTTP://EXAMPLE.COM/"},
      {"  http://example.com/  ", "http://example.com/"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"/soft/abc", "/soft/abc"},
      {"//cdn.example.com/x.png", "//cdn.example.com/x.png"},
      {"page.html", "page.html"},
      {"#top", "#top"},
      {"?page=2", "?page=2"},
      {"a/b:c", "a/b:c"},
      {"/caf%C3%A9", "/caf%C3%A9"},
      {"", ""},
  };
  for (const Case& c : kLinks) {
    // The rel value is added to relative and fragment links too, not just to those that lead to
    // other hosts.
    EXPECT_EQ(publicPage("<a href=\"" + std::string(c.input) + "\">x</a>"),
              "<a href=\"" + std::string(c.expected) + "\" rel=\"nofollow\">x</a>")
        << c.input;
  }
}

TEST(SanitizeHtml, ClassesOnlyWhereAPolicyAllowsThem) {
  const std::string_view html =
      "<div class=\"vt-md-table-wrap\">t</div><pre class=\"mermaid\">m</pre><div class=\"mermaid x\">n</div>"
      "<p class=\"lead\">p</p><code class=\"language-go\">c</code>";
  // Item details keep a class only where it is exactly what the renderer writes: the table wrapper
  // on a div and mermaid on a pre. The div with "mermaid x" loses its class.
  EXPECT_EQ(itemDetail(html),
            "<div class=\"vt-md-table-wrap\">t</div><pre class=\"mermaid\">m</pre><div>n</div><p>p</p><code>c</code>");
  // Public pages accept free class names on div and p but none on pre and code, so the mermaid pre
  // loses the class that item details keep.
  EXPECT_EQ(publicPage(html),
            "<div class=\"vt-md-table-wrap\">t</div><pre>m</pre><div class=\"mermaid x\">n</div>"
            "<p class=\"lead\">p</p><code>c</code>");
}

TEST(SanitizePublicPageHTML, KeepsLayoutAttributes) {
  // A class value with a colon or a quote is dropped as a whole, and the element stays without it.
  // The style attribute goes in any case, and the spaces around the page are trimmed.
  EXPECT_EQ(publicPage("  <section id=\"top\" class=\"hero big\"><i class=\"fa fa-x\" aria-hidden=\"true\"></i>"
                       "<p style=\"color:red\" class=\"a:b\">t</p><span class='q\"'>s</span></section>  "),
            "<section id=\"top\" class=\"hero big\"><i class=\"fa fa-x\" aria-hidden=\"true\"></i><p>t</p>"
            "<span>s</span></section>");
  EXPECT_EQ(publicPage("<header role=\"banner\" id=\"h\">h</header><footer>f</footer>"),
            "<header role=\"banner\" id=\"h\">h</header><footer>f</footer>");
  // The same elements are unknown to the item policy, which keeps only their text.
  EXPECT_EQ(itemDetail("<header role=\"banner\">h</header><footer>f</footer>"), "hf");
  // Permission is per element: role is kept on the div but not on the span, which also loses the
  // aria-hidden that the i element above may carry.
  EXPECT_EQ(
      publicPage("<div role=\"note\" aria-labelledby=\"t\">d</div><span role=\"x\" aria-hidden=\"true\">s</span>"),
      "<div role=\"note\" aria-labelledby=\"t\">d</div><span>s</span>");
  EXPECT_EQ(publicPage("<a class=\"btn primary\" href=\"/x\">a</a>"),
            "<a class=\"btn primary\" href=\"/x\" rel=\"nofollow\">a</a>");
}

// An id that fails the page rule (it must start with a letter) may still pass the global rule.
TEST(SanitizePublicPageHTML, IdRulesWidenEachOther) {
  // An id stays if either rule accepts it. "1st" starts with a digit and fails the page rule but
  // passes the global one, whereas "%%" passes neither.
  EXPECT_EQ(publicPage("<div id=\"1st\">a</div><div id=\"ok-1\">b</div><div id=\"%%\">c</div><b id=\"9\">d</b>"),
            "<div id=\"1st\">a</div><div id=\"ok-1\">b</div><div>c</div><b id=\"9\">d</b>");
}

TEST(SanitizePublicPageHTML, BlankGivesEmpty) {
  EXPECT_EQ(publicPage(""), "");
  EXPECT_EQ(publicPage(" \n\t "), "");
  // Not blank on input, but nothing is left once the script and its content are gone.
  EXPECT_EQ(publicPage("<script>x</script>"), "");
}

}  // namespace
}  // namespace vt::services
