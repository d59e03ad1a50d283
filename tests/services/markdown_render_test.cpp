/*
 * Pins down the exact HTML and plain text that the markdown services return, mostly by comparing
 * whole strings, so a change of one byte in the output shows up. Sources go through the full
 * renderer, through the functions that keep results, or straight into single steps such as the
 * diagram and table rewrites. Where a source costs too much to render, the expected result is the
 * source itself, escaped. The caches outlive a single call, so their tests overfill them and then
 * ask again for texts that may have been dropped. The last test runs the renderer and the page
 * cleaner from four threads at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "services/markdown/markdown.h"
#include "services/markdown/rendered_html.h"

namespace vt::services {
namespace {

using namespace std::literals;

std::string render(std::string_view markdown) { return RenderItemDetailMarkdown(markdown).html; }

// Counts matches of the needle, overlapping ones included, because each search resumes one
// character after the last hit rather than after its end.
int count(std::string_view haystack, std::string_view needle) {
  int n = 0;
  for (std::size_t pos = haystack.find(needle); pos != std::string_view::npos; pos = haystack.find(needle, pos + 1))
    ++n;
  return n;
}

TEST(RenderItemDetailMarkdown, BlankRendersEmpty) {
  // The last blank is the ideographic space, so blankness is not a matter of ASCII whitespace
  // alone.
  for (std::string_view blank : {"", "   ", "\n\t \n", "\u3000"}) {
    EXPECT_EQ(render(blank), "") << blank;
    EXPECT_EQ(ItemIntroBrowseSnippet(blank, 10), "") << blank;
  }
}

TEST(RenderItemDetailMarkdown, GithubFlavouredMarkdown) {
  struct Case {
    std::string_view markdown;
    std::string_view html;
  };
  constexpr Case kCases[] = {
      {"# Title\n\nSome *em* and **strong** and ~~gone~~",
       "<h1>Title</h1>\n<p>Some <em>em</em> and <strong>strong</strong> and <del>gone</del></p>\n"},
      {"line one\nline two", "<p>line one<br/>\nline two</p>\n"},
      {"see https://example.com/x and www.example.org",
       "<p>see <a href=\"https://example.com/x\" rel=\"nofollow\">https://example.com/x</a> and "
       "<a href=\"http://www.example.org\" rel=\"nofollow\">www.example.org</a></p>\n"},
      {"[site](https://example.com \"Home page\")",
       "<p><a href=\"https://example.com\" title=\"Home page\" rel=\"nofollow\">site</a></p>\n"},
      {"- [x] done\n- [ ] todo", "<ul>\n<li> done</li>\n<li> todo</li>\n</ul>\n"},
      {"```go\nx := 1 < 2 && \"q\"\n```", "<pre><code>x := 1 &lt; 2 &amp;&amp; &#34;q&#34;\n</code></pre>\n"},
      {"> quote\n\n1. one\n2. two",
       "<blockquote>\n<p>quote</p>\n</blockquote>\n<ol>\n<li>one</li>\n<li>two</li>\n</ol>\n"},
      {"Title\n===\n\n---\n\n`a<b>`", "<h1>Title</h1>\n<hr/>\n<p><code>a&lt;b&gt;</code></p>\n"},
      {"a\0b"sv, "<p>ab</p>\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(render(c.markdown), c.html) << c.markdown;
}

// Raw HTML never reaches the page, not even as the renderer's placeholder comment.
TEST(RenderItemDetailMarkdown, HostileMarkdownComesOutInert) {
  struct Case {
    std::string_view markdown;
    std::string_view html;
  };
  // Raw HTML blocks leave just a newline, and text on the same line as a comment goes with the
  // block. Refused link targets have two outcomes: most keep the link with an empty href, while
  // the one with a tab inside the scheme loses the whole element and keeps its text. The mermaid
  // case shows that a closing pre tag inside a diagram stays escaped and cannot end the block
  // early.
  constexpr Case kCases[] = {
      {"<script>alert(1)</script>", "\n"},
      {"<div onclick=\"x()\">\n<iframe src=\"https://evil.example\"></iframe>\n</div>", "\n"},
      {"text <img src=x onerror=alert(1)> <a href=\"javascript:alert(1)\">click</a>", "<p>text  click</p>\n"},
      {"<!-- hidden -->visible", "\n"},
      {"[a](javascript:alert(1)) [b](JAVASCRIPT:alert(1)) [c](&#106;avascript:alert(1))",
       "<p><a href=\"\" rel=\"nofollow\">a</a> <a href=\"\" rel=\"nofollow\">b</a> "
       "<a href=\"\" rel=\"nofollow\">c</a></p>\n"},
      {"[a](<java\tscript:alert(1)>) [b](vbscript:x) [c](data:text/html,x)",
       "<p>a <a href=\"\" rel=\"nofollow\">b</a> "
       "<a href=\"\" rel=\"nofollow\">c</a></p>\n"},
      {"<javascript:alert(1)>", "<p><a href=\"\" rel=\"nofollow\">javascript:alert(1)</a></p>\n"},
      {"![x](data:image/svg+xml;base64,PHN2Zz4=) ![y](data:image/png;base64,AAAA)",
       "<p><img src=\"\" alt=\"x\"/> <img alt=\"y\"/></p>\n"},
      {"[x](http://a.example/\"onmouseover=\"alert(1))",
       "<p><a href=\"http://a.example/%22onmouseover=%22alert(1)\" rel=\"nofollow\">x</a></p>\n"},
      {"```mermaid\ngraph TD\nA[\"</pre><script>alert(1)</script>\"]-->B\n```",
       "<div class=\"vt-md-diagram\"><pre class=\"mermaid\">graph TD\n"
       "A[&#34;&lt;/pre&gt;&lt;script&gt;alert(1)&lt;/script&gt;&#34;]--&gt;B</pre></div>\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(render(c.markdown), c.html) << c.markdown;
}

TEST(RenderItemDetailMarkdown, MermaidBlockBecomesDiagram) {
  // The newline before the closing fence is not part of the diagram text, and the arrow comes out
  // escaped inside the pre element.
  EXPECT_EQ(render("```mermaid\ngraph TD\nA-->B\n```"),
            "<div class=\"vt-md-diagram\"><pre class=\"mermaid\">graph TD\nA--&gt;B</pre></div>\n");
}

TEST(RenderItemDetailMarkdown, DiagramKeywordIgnoresTheLanguage) {
  // A keyword at the start of the code is enough, whatever language the fence names.
  EXPECT_EQ(render("```python\ntimeline\n    title History\n```"),
            "<div class=\"vt-md-diagram\"><pre class=\"mermaid\">timeline\n    title History</pre></div>\n");
  // A first line holding just the word mermaid marks the diagram and is then dropped from its
  // source.
  EXPECT_EQ(render("```\nmermaid\npie title Pets\n```"),
            "<div class=\"vt-md-diagram\"><pre class=\"mermaid\">pie title Pets</pre></div>\n");
  // Here timeline stands in the middle of a line, so the block stays ordinary code.
  EXPECT_EQ(render("```python\nprint('timeline')\n```"), "<pre><code>print(&#39;timeline&#39;)\n</code></pre>\n");
}

TEST(RenderItemDetailMarkdown, TablesAreWrappedOnce) {
  const std::string_view table = "| a | b |\n|:-:|---|\n| 1 | 2 |";
  const std::string html = render(table);
  EXPECT_EQ(html,
            "<div class=\"vt-md-table-wrap\"><table>\n<thead>\n<tr>\n<th align=\"center\">a</th>\n<th>b</th>\n</tr>\n"
            "</thead>\n<tbody>\n<tr>\n<td align=\"center\">1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table></div>\n");
  // A second pass of the wrapping step over its own output would raise this count to 2.
  EXPECT_EQ(count(html, "vt-md-table-wrap"), 1);
  EXPECT_EQ(render(table), html);
}

// Nesting that no document needs is refused and shown as escaped source.
TEST(RenderItemDetailMarkdown, AbsurdNestingFallsBackToEscapedSource) {
  // Far above any accepted depth: 300 quote marks come back as 300 escaped entities, and the tag
  // behind them is escaped rather than removed. Twenty levels, checked below, must still give
  // twenty blockquotes.
  const std::string deep = std::string(300, '>') + " <b>x</b>";
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "&gt;";
  EXPECT_EQ(render(deep), expected + " &lt;b&gt;x&lt;/b&gt;");
  const std::string fine = std::string(20, '>') + " x";
  EXPECT_EQ(count(render(fine), "<blockquote>"), 20);
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Sources whose rendering would cost far more than their size are shown as escaped text; sources
// of the same shapes at ordinary sizes still render. The budget is of this thread's CPU time,
// which a busy machine stretches too (the sanitizers' build most): an ordinary source is given
// three tries, since one that ran out of time on a slow moment says nothing of the source, while
// one past its budget by the source's shape runs out on every try.
TEST(RenderItemDetailMarkdown, OverBudgetFallsBackToEscapedSource) {
  struct Case {
    const char* name;
    std::string source;
    // Decides what is expected and also how many tries the source gets.
    bool renders;
  };
  // A header and delimiter row of 500 columns. Table rows with fewer cells are padded to the
  // header's width, so the 200 short rows of the first case ask for about 100,000 cells from
  // roughly 12 KB of source.
  const std::string header = "|" + repeated("a|", 500) + "\n|" + repeated("-|", 500) + "\n";
  // The rejected sources each strain something else: cells, delimiter width, 80 nested containers
  // on one line, and 550,000 bytes of plain words. The 5,000 pipes at the end have no delimiter
  // row, so they are no table and must render.
  const Case cases[] = {
      {"wide table over many rows", header + repeated("|" + repeated("|", 50) + "\n", 200), false},
      {"delimiter row thousands wide", repeated("|", 4000) + "\n" + repeated("-|", 4000), false},
      {"quotes and bullets nested on one line", repeated("> - ", 40) + "x", false},
      {"source over the byte budget", repeated("word ", 110'000), false},
      {"ordinary table", "| a | b |\n|---|---|\n" + repeated("| x | y |\n", 300), true},
      {"ordinary nesting", repeated("> ", 10) + "- x", true},
      {"pipes in a lone line", repeated("|", 5000), true},
  };
  for (const Case& c : cases) {
    std::string html;
    bool escaped = true;
    // Stops at the first try that renders; a source expected to fail gets a single try.
    for (int attempt = 0; attempt < (c.renders ? 3 : 1) && escaped; ++attempt) {
      // The appended tag tells the two outcomes apart. A real rendering removes the raw b tags and
      // keeps the word, while the fallback shows them as entities. The blank line keeps the marker
      // out of the table or quote before it.
      html = render(c.source + "\n\n<b>end</b>");
      escaped = html.find("&lt;b&gt;end&lt;/b&gt;") != std::string::npos;
    }
    EXPECT_EQ(escaped, !c.renders) << c.name;
    if (!c.renders) {
      // Escaping may not blow up the size. The nested case is the tightest: its 161 bytes grow to
      // 281, and the marker brings that to 305, under the bound of 322.
      EXPECT_LE(html.size(), 2 * c.source.size()) << c.name;
    }
  }
}

// Sources and rendered markup whose parse would run far past the work budget of their size are shown
// as the escaped source, the same from the cache as afresh; so is plain text taken from such markup.
TEST(RenderItemDetailMarkdown, WorkPastTheBudgetFallsBackToEscapedSource) {
  struct Case {
    const char* name;
    std::string source;
  };
  // The second source is about 102 KB, but each of its 25,001 uses of the reference would write
  // out a URL of over 2,000 bytes, which makes more than 50 MB of markup.
  const Case cases[] = {
      {"image openers around empty links", repeated("![[]()", 16'000)},
      {"a link reference used past any page's size",
       "[r]: https://example.test/" + std::string(2000, 'p') + "\n\n" + repeated("[r] ", 25'000) + "[r]"},
  };
  for (const Case& c : cases) {
    std::string escaped;
    // The expected text is built by hand so that the service is not checked against itself.
    // Neither source above contains one of these three characters, so here the result equals the
    // source.
    for (char ch : c.source)
      escaped += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
    EXPECT_EQ(render(c.source), escaped) << c.name;
    EXPECT_EQ(KeptItemDetailMarkdown(c.source).html, escaped) << c.name;
  }
  // With 50,000 open elements the cleaner gives back escaped source, but the plain text function
  // still returns the words without tags. A limit of 0 means uncut, and a limit of 4 cuts to the
  // first word with no ellipsis added.
  const std::string deep = repeated("<div>", 50'000) + "deep <b>text</b>";
  EXPECT_EQ(SanitizeUserHTML(deep).html, repeated("&lt;div&gt;", 50'000) + "deep &lt;b&gt;text&lt;/b&gt;");
  EXPECT_EQ(ItemDetailPlainFromHTML(deep, 0), "deep text");
  EXPECT_EQ(ItemDetailPlainFromHTML(deep, 4), "deep");
}

// Member-written HTML is cleaned by the common policy, kept or afresh alike.
TEST(SanitizeUserHTML, CommonPolicyKeptOrAfresh) {
  struct Case {
    std::string_view html;
    std::string_view clean;
  };
  // The parser adds the missing tbody, surrounding whitespace is trimmed, and the mermaid class is
  // lost here even though rendered markdown keeps it.
  constexpr Case kCases[] = {
      {"  \n ", ""},
      {"<p class=\"x\" onclick=\"y()\">a <script>b</script><a href=\"javascript:z\">c</a></p>", "<p>a c</p>"},
      {"<table><tr><td>1</td></tr></table>", "<table><tbody><tr><td>1</td></tr></tbody></table>"},
      {" <pre class=\"mermaid\">g</pre> ", "<pre>g</pre>"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SanitizeUserHTML(c.html).html, c.clean) << c.html;
    EXPECT_EQ(KeptUserHTML(c.html).html, c.clean) << c.html;
    // Asked twice on purpose: the second call can be answered from what the first one kept, and
    // must not differ from it.
    EXPECT_EQ(KeptUserHTML(c.html).html, c.clean) << c.html;
  }
}

// A snippet renders only the start of a long introduction and says that more follows.
TEST(ItemIntroBrowseSnippet, RendersOnlyTheStartOfLongText) {
  const std::string intro = "**Fast** start\n\n" + repeated("more words here\n", 2000);
  const std::string snippet = ItemIntroBrowseSnippet(intro, 20);
  // Twenty characters of plain text, counted after the markup is gone: "Fast start" is 10, " more"
  // makes 15 and " word" makes 20. The cut falls inside a word, and the ellipsis comes on top of
  // the limit.
  EXPECT_EQ(snippet, "Fast start more word\u2026");
  EXPECT_EQ(RenderIntroSnippet(intro, 20), snippet);
  EXPECT_EQ(ItemIntroBrowseSnippet("short *one*", 20), "short one");
  // Differs from the first introduction only far behind the cut, so the snippet has to be the
  // same.
  const std::string sameStartLonger = intro + "tail";
  EXPECT_EQ(ItemIntroBrowseSnippet(sameStartLonger, 20), snippet);
}

// Kept snippets answer for their own text and limit only, also after the oldest were dropped to
// make room (the introductions below hold more bytes than are kept).
TEST(ItemIntroBrowseSnippet, KeptSnippetsBelongToTheirOwnTextAndLimit) {
  // 4,000 introductions of just over 3,000 bytes each come to more than 12 MB.
  const std::string filler = repeated("x", 3000);
  auto intro = [&](int i) { return "item **" + std::to_string(i) + "** " + filler; };
  for (int round = 0; round < 2; ++round) {
    // The first round visits each number, the second only every seventh (1 + 1 * 6), by which time
    // early entries may have been dropped and have to be made anew.
    for (int i = 0; i < 4000; i += 1 + round * 6) {
      const std::string text = intro(i);
      // Numbers have at most four digits, so the padding length 6 minus the digits stays positive.
      // For 42 it is 4, giving "item 42 xxxx": 5 + 2 + 1 + 4 = 12 characters.
      const std::string number = std::to_string(i);
      // "item " and the number, then x up to 12 characters.
      ASSERT_EQ(ItemIntroBrowseSnippet(text, 12),
                "item " + number + " " + filler.substr(0, 6 - number.size()) + "\u2026");
      // Same text with another limit, asked right after the first: an entry found by text alone
      // would return the 12 character snippet.
      ASSERT_EQ(ItemIntroBrowseSnippet(text, 8), RenderIntroSnippet(text, 8)) << i;
    }
  }
  EXPECT_EQ(ItemIntroBrowseSnippet("edited *once*", 20), "edited once");
  EXPECT_EQ(ItemIntroBrowseSnippet("edited *twice*", 20), "edited twice");
}

// Kept renderings of item texts answer for their own text only (texts of one length included),
// also after the oldest were dropped to make room (the texts below hold more bytes than are kept).
TEST(KeptItemDetailMarkdown, KeptRenderingsBelongToTheirOwnText) {
  const std::string filler = repeated("x", 6000);
  // Starting at 1000 keeps each number at four digits, so all the texts have one length and a
  // lookup that relied on length would mix them up.
  auto text = [&](int i) { return "item **" + std::to_string(1000 + i) + "** " + filler; };
  // Written out rather than rendered again: thousands of budgeted renders under a sanitizer can
  // see one run past its CPU allowance.
  auto html = [&](int i) { return "<p>item <strong>" + std::to_string(1000 + i) + "</strong> " + filler + "</p>\n"; };
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3000; i += 1 + round * 6) {
      ASSERT_EQ(KeptItemDetailMarkdown(text(i)).html, html(i)) << i;
    }
  }
  EXPECT_EQ(KeptItemDetailMarkdown("edited *once*").html, render("edited *once*"));
  EXPECT_EQ(KeptItemDetailMarkdown("edited *twice*").html, render("edited *twice*"));
  EXPECT_EQ(KeptItemDetailMarkdown("  \n ").html, "");
}

TEST(MarkdownDiagrams, RecognisesKeywords) {
  struct Case {
    std::string_view codeClass;
    std::string_view inner;
    bool diagram;
  };
  // A class that begins with mermaid or language-mermaid, in either letter case, settles the
  // matter without a look at the code. Otherwise some line must begin with a keyword, matched with
  // its exact case after entities are decoded and indentation is skipped. The graph keyword also
  // needs a valid direction on the same line, and a keyword must end there, so pies is refused. A
  // lone mermaid line is no diagram by itself.
  constexpr Case kCases[] = {
      {"language-mermaid", "anything", true},
      {" MERMAID ", "anything", true},
      {"language-mermaid-ish", "x", true},
      {"language-text", "graph TD\nA", true},
      {"", "flowchart\tLR", true},
      {"", "graph XY", false},
      {"", "graphTD", false},
      {"", "graph\nTD", false},
      {"", "  sequenceDiagram", true},
      {"", "stateDiagram-v2", true},
      {"", "stateDiagram-v", true},
      {"", "stateDiagram", false},
      {"", "pie", true},
      {"", "pie title x", true},
      {"", "pies", false},
      {"", "Gantt", false},
      {"", "note\n  gantt", true},
      {"", "x gantt", false},
      {"", "mermaid", false},
      {"", "MerMaid\ngantt", true},
      {"", "&#32;&#32;journey", true},
      {"", "   ", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(markdown::isMermaidDiagram(c.codeClass, c.inner), c.diagram) << c.codeClass << " | " << c.inner;
  }
}

TEST(MarkdownDiagrams, NormalisesSource) {
  // Entities are decoded exactly one level: the doubly escaped ampersand comes out as a single
  // entity, not as a bare character.
  EXPECT_EQ(markdown::normalizeMermaidSource("  mermaid\n  graph TD\nA--&gt;B &amp;amp;\n"), "graph TD\nA-->B &amp;");
  // The marker line is dropped only when source follows it.
  EXPECT_EQ(markdown::normalizeMermaidSource("mermaid"), "mermaid");
  EXPECT_EQ(markdown::normalizeMermaidSource("\n\n"), "");
}

TEST(MarkdownDiagrams, BlockWithEmptySourceStaysAsIs) {
  // The class says mermaid but nothing is left after trimming, so the block is returned byte for
  // byte instead of as an empty diagram.
  const std::string_view html = "<pre><code class=\"language-mermaid\">\n</code></pre>";
  EXPECT_EQ(markdown::transformMarkdownDiagrams(html), html);
}

TEST(MarkdownDiagrams, MatchesCodeBlocksLoosely) {
  // Tag case and whitespace between the tags do not matter, but a pre with attributes is left
  // alone even though its code is a valid diagram.
  EXPECT_EQ(markdown::transformMarkdownDiagrams(
                "<PRE>\n <CODE class=\"mermaid\">pie\n'a' : 1</code>\n</Pre><pre class=\"x\"><code>pie</code></pre>"),
            "<div class=\"vt-md-diagram\"><pre class=\"mermaid\">pie\n&#39;a&#39; : 1</pre></div>"
            "<pre class=\"x\"><code>pie</code></pre>");
}

TEST(MarkdownDiagrams, NestedAltBecomesNotes) {
  // The inner alt and its else turn into notes that keep their indentation, the inner end
  // disappears, and the outer alt, else and end stay. The input also mixes in a carriage return,
  // tabs and doubled spaces, which are cleaned up, and a surplus end at the bottom, which is kept.
  const std::string_view source =
      "sequenceDiagram\r\n"
      "alt outer\n"
      "  A->>B: x\n"
      "  alt inner\n"
      "\t\telse  other one \n"
      "    B->>A: z\n"
      "  end\n"
      "else fallback\n"
      "end\n"
      "end";
  EXPECT_EQ(markdown::sanitizeSequenceDiagramNestedAlt(source),
            "sequenceDiagram\n"
            "alt outer\n"
            "  A->>B: x\n"
            "  Note right of P: inner\n"
            "\t\tNote right of P: other one\n"
            "    B->>A: z\n"
            "else fallback\n"
            "end\n"
            "end");
}

TEST(MarkdownDiagrams, SequenceRewriteNeedsTwoAltsInASequenceDiagram) {
  // The second alt has no label and so does not count as another one; the source must come back
  // unchanged.
  const std::string_view oneAlt = "sequenceDiagram\nalt a\nalt\nend";
  EXPECT_EQ(markdown::sanitizeSequenceDiagramNestedAlt(oneAlt), oneAlt);
  const std::string_view notSequence = "graph TD\nalt a\nalt b\nend\nend";
  EXPECT_EQ(markdown::sanitizeSequenceDiagramNestedAlt(notSequence), notSequence);
}

TEST(MarkdownDiagrams, RenderedNestedAlt) {
  // Takes the rewrite through the whole renderer: the notes are inserted first and the arrows
  // escaped afterwards, each just once.
  const std::string html = render(
      "```mermaid\nsequenceDiagram\nalt outer\n  A->>B: x\n  alt inner\n    B->>A: y\n  else other\n"
      "    B->>A: z\n  end\nelse fallback\n  A->>B: w\nend\n```");
  EXPECT_EQ(html,
            "<div class=\"vt-md-diagram\"><pre class=\"mermaid\">sequenceDiagram\nalt outer\n  A-&gt;&gt;B: x\n"
            "  Note right of P: inner\n    B-&gt;&gt;A: y\n  Note right of P: other\n    B-&gt;&gt;A: z\n"
            "else fallback\n  A-&gt;&gt;B: w\nend</pre></div>\n");
}

TEST(MarkdownTables, WrapsEachTableUnlessAlreadyWrapped) {
  EXPECT_EQ(markdown::wrapMarkdownTables("<TABLE>a</table><p>x</p><table>b</TABLE>"),
            "<div class=\"vt-md-table-wrap\"><TABLE>a</table></div><p>x</p>"
            "<div class=\"vt-md-table-wrap\"><table>b</TABLE></div>");
  // Only a table tag without attributes is wrapped.
  EXPECT_EQ(markdown::wrapMarkdownTables("<table class=\"x\">a</table>"), "<table class=\"x\">a</table>");
  // The wrapper's class name anywhere in the markup counts as already wrapped, even as plain cell
  // text.
  EXPECT_EQ(markdown::wrapMarkdownTables("<table><tr><td>vt-md-table-wrap</td></tr></table>"),
            "<table><tr><td>vt-md-table-wrap</td></tr></table>");
  EXPECT_EQ(markdown::wrapMarkdownTables("<table>unclosed"), "<table>unclosed");
}

TEST(NormalizeItemDetailText, TrimsAndDropsNulOnly) {
  // Only the NUL and the outer whitespace go. Tags and markdown signs stay, because this text is
  // source and not output.
  EXPECT_EQ(NormalizeItemDetailText("  # a\0b <script>\n\n"sv), "# ab <script>");
  EXPECT_EQ(NormalizeItemDetailText(" \n "), "");
}

// The renderer and both policies are shared by concurrent requests.
TEST(RenderItemDetailMarkdown, SameResultFromManyThreads) {
  // Touches table, diagram, task list and autolink handling in one source, so that the threads
  // share all of these steps.
  const std::string_view markdown =
      "# T\n\n| a |\n|---|\n| 1 |\n\n```mermaid\npie\n```\n\n- [x] *done* https://x.example";
  const std::string_view page = "<section id=\"s\" class=\"c\"><a href=\"/x\">x</a><script>y</script></section>";
  // Both vectors get their final size before a thread starts. Each thread writes only its own
  // slots, so no lock is needed.
  std::vector<std::string> rendered(4), pages(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < rendered.size(); ++t) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        rendered[t] = render(markdown);
        pages[t] = SanitizePublicPageHTML(page).html;
      }
    });
  }
  // The slots may be read only after every thread has been joined.
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < rendered.size(); ++t) {
    EXPECT_EQ(rendered[t], render(markdown));
    EXPECT_EQ(pages[t], "<section id=\"s\" class=\"c\"><a href=\"/x\" rel=\"nofollow\">x</a></section>");
  }
}

}  // namespace
}  // namespace vt::services
