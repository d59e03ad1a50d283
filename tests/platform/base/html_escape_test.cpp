/*
 * Runs escapeHtml over one table of inputs and quote styles. Ampersands and angle brackets are
 * escaped in all three styles, which differ only in quotes: DoubleNamed leaves the single quote
 * alone, the other two escape both. An entity already in the input is escaped again.
 */
#include "platform/base/html_escape.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(EscapeHtml, EachQuoteStyleKeepsItsOwnForms) {
  struct Case {
    std::string_view in;
    HtmlQuotes quotes;
    std::string_view out;
  };
  for (const Case& c : {
           Case{R"(a&b <i>"x"</i> 'y')", HtmlQuotes::DoubleNamed, "a&amp;b &lt;i&gt;&quot;x&quot;&lt;/i&gt; 'y'"},
           Case{R"(a&b <i>"x"</i> 'y')", HtmlQuotes::BothNumeric, "a&amp;b &lt;i&gt;&#34;x&#34;&lt;/i&gt; &#39;y&#39;"},
           Case{R"(a&b <i>"x"</i> 'y')", HtmlQuotes::BothNamed,
                "a&amp;b &lt;i&gt;&quot;x&quot;&lt;/i&gt; &apos;y&apos;"},
           Case{"&amp; stays escaped once more", HtmlQuotes::BothNumeric, "&amp;amp; stays escaped once more"},
           Case{"中文 + = `\n", HtmlQuotes::DoubleNamed, "中文 + = `\n"},
           Case{"", HtmlQuotes::BothNumeric, ""},
       }) {
    EXPECT_EQ(escapeHtml(c.in, c.quotes), c.out) << c.in;
  }
}

}  // namespace
}  // namespace vt
