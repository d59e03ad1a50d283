/*
 * Renders small templates and compares the output byte for byte, pinning how the same kind of
 * value is escaped differently by where its action stands: HTML text, attribute, URL, script,
 * style, title or comment. The table's rows run through one parameterised test, which turns the
 * result into text with show(), so a failed render appears as a mismatch. Two trusted values are
 * shared by several rows to show where their content passes through and where it is still escaped.
 * Separate tests cover one template called from three contexts and the built-in escaper functions.
 */
#include <gtest/gtest.h>

#include "render.h"

namespace vt::tmpl {
namespace {

using testing::render;
using testing::show;

// Rows fill this aggregate by position, so adding or moving a field means changing the rows with
// it.
struct Case {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* text;
  // A Value lets rows pass text, numbers, maps, null or trusted types. The NUL row builds a
  // std::string of length 3, because a plain C string would end at the NUL.
  Value data;
  // Two rows split this literal right after a hex escape: the following b is itself a hex digit
  // and would otherwise be read as part of the escape.
  const char* want;
};

class Escaping : public ::testing::TestWithParam<Case> {};

TEST_P(Escaping, ByContext) {
  const Case& c = GetParam();
  // show() yields text for success and failure alike, so the result needs no check before it is
  // compared.
  EXPECT_EQ(show(render(c.text, c.data)), c.want) << c.text;
}

const Value kHtml = TrustedHtml{"<b>bold</b> & co"};
// Emitted unquoted as code in a script. In a div it counts as plain text and looks unchanged only
// because nothing in it needs escaping; the row with a<b gives a&lt;b.
const Value kScript = TrustedScript{"alert(1)"};

// ZgotmplZ takes the place of a refused value, with a leading # in URLs. The position inside a URL
// matters: a javascript: value is refused as a whole href, but after /user/ it can no longer set
// the scheme and only its space becomes %20. After ?q= separators are encoded too, so a&b gives
// a%26b, while a whole URL keeps its & as &amp;. The number 5 in a script gets a space on both
// sides, which keeps it apart from neighbouring tokens.
INSTANTIATE_TEST_SUITE_P(
    Contexts, Escaping,
    ::testing::Values(
        // HTML text
        Case{"text_specials", "<p>{{.}}</p>", "<a href='x'>\"&\"+</a>",
             "<p>&lt;a href=&#39;x&#39;&gt;&#34;&amp;&#34;&#43;&lt;/a&gt;</p>"},
        Case{"text_nul", "<p>{{.}}</p>", std::string("a\0b", 3),
             "<p>a\xEF\xBF\xBD"
             "b</p>"},
        Case{"text_number", "<p>{{.}}</p>", 42, "<p>42</p>"},
        Case{"text_null_is_empty", "<p>{{.}}</p>", Value(), "<p></p>"},
        Case{"trusted_html_in_text", "<div>{{.}}</div>", kHtml, "<div><b>bold</b> & co</div>"},
        Case{"trusted_script_in_text", "<div>{{.}}</div>", kScript, "<div>alert(1)</div>"},
        Case{"trusted_script_in_text_escaped", "<div>{{.}}</div>", TrustedScript{"a<b"}, "<div>a&lt;b</div>"},
        // Attributes
        Case{"quoted_attr", "<input value=\"{{.}}\">", "a\"b'c<d>&", "<input value=\"a&#34;b&#39;c&lt;d&gt;&amp;\">"},
        Case{"single_quoted_attr", "<input value='{{.}}'>", "it's", "<input value='it&#39;s'>"},
        Case{"unquoted_attr", "<input value={{.}}>", "a b=c", "<input value=a&#32;b&#61;c>"},
        Case{"unquoted_attr_empty", "<input value={{.}}>", "", "<input value=ZgotmplZ>"},
        Case{"trusted_html_in_attr_is_text", "<p title=\"{{.}}\">", kHtml, "<p title=\"bold & co\">"},
        Case{"attr_name", "<p {{.}}=\"x\">", "Title", "<p title=\"x\">"},
        Case{"attr_name_unsafe", "<p {{.}}=\"x\">", "onclick", "<p ZgotmplZ=\"x\">"},
        // URLs
        Case{"url_javascript_scheme", "<a href=\"{{.}}\">x</a>", "javascript:alert(1)", "<a href=\"#ZgotmplZ\">x</a>"},
        Case{"url_javascript_mixed_case", "<a href=\"{{.}}\">x</a>", "JavaScript:alert(1)",
             "<a href=\"#ZgotmplZ\">x</a>"},
        Case{"url_data_scheme_in_src", "<img src=\"{{.}}\">", "data:text/html,x", "<img src=\"#ZgotmplZ\">"},
        Case{"url_https_kept", "<a href=\"{{.}}\">x</a>", "https://ex.com/a b?q=1&r=\"2\"",
             "<a href=\"https://ex.com/a%20b?q=1&amp;r=%222%22\">x</a>"},
        Case{"url_mailto", "<a href=\"{{.}}\">x</a>", "mailto:a@b.c", "<a href=\"mailto:a@b.c\">x</a>"},
        Case{"url_relative_keeps_escapes", "<a href=\"{{.}}\">x</a>", "/p/%E4%B8%AD?x",
             "<a href=\"/p/%E4%B8%AD?x\">x</a>"},
        Case{"url_path_after_prefix", "<a href=\"/user/{{.}}\">x</a>", "javascript:x y",
             "<a href=\"/user/javascript:x%20y\">x</a>"},
        Case{"url_query_part", "<a href=\"/s?q={{.}}\">x</a>", "a&b=c d/é",
             "<a href=\"/s?q=a%26b%3dc%20d%2f%c3%a9\">x</a>"},
        Case{"url_attr_by_name", "<div data-url=\"{{.}}\"></div>", "javascript:x",
             "<div data-url=\"#ZgotmplZ\"></div>"},
        Case{"url_unquoted", "<a href={{.}}>x</a>", "/a b", "<a href=/a%20b>x</a>"},
        // Script
        Case{"script_string_value", "<script>var x = {{.}};</script>", "</script><b>\"'",
             "<script>var x = \"\\u003c/script\\u003e\\u003cb\\u003e\\\"'\";</script>"},
        Case{"script_number_padded", "<script>var n = {{.}};</script>", 5, "<script>var n =  5 ;</script>"},
        Case{"script_map_json", "<script>var m = {{.}};</script>", Map{{"b", List{1, true, Value()}}, {"a", "x&y"}},
             "<script>var m = {\"a\":\"x\\u0026y\",\"b\":[1,true,null]};</script>"},
        Case{"script_inside_string", "<script>var s = \"{{.}}\";</script>", "</script>\"\n\\",
             "<script>var s = \"\\u003c\\/script\\u003e\\u0022\\n\\\\\";</script>"},
        Case{"script_inside_single_quoted_string", "<script>var s = 'a{{.}}';</script>", "'+alert(1)+'",
             "<script>var s = 'a\\u0027\\u002balert(1)\\u002b\\u0027';</script>"},
        Case{"script_template_literal", "<script>var s = `{{.}}`;</script>", "${x}`",
             "<script>var s = `\\u0024{x}\\u0060`;</script>"},
        Case{"script_regexp", "<script>var r = /{{.}}/;</script>", "a.b*", "<script>var r = /a\\.b\\*/;</script>"},
        Case{"trusted_script_in_script", "<script>{{.}}</script>", kScript, "<script>alert(1)</script>"},
        Case{"trusted_script_in_js_string", "<script>x = \"{{.}}\"</script>", TrustedScript{"a\"b"},
             "<script>x = \"a\\u0022b\"</script>"},
        Case{"trusted_html_in_script_is_string", "<script>x = {{.}}</script>", kHtml,
             "<script>x = \"\\u003cb\\u003ebold\\u003c/b\\u003e \\u0026 co\"</script>"},
        Case{"script_comment_dropped", "<script>a(); // note\nb(); /* c */ d()</script>", Value(),
             "<script>a(); \nb();   d()</script>"},
        Case{"script_line_separator", "<script>x = \"{{.}}\"</script>",
             "a\xE2\x80\xA8"
             "b",
             "<script>x = \"a\\u2028b\"</script>"},
        // Event handlers
        Case{"onclick_value", "<button onclick=\"go({{.}})\">x</button>", "a\"b</script>",
             "<button onclick=\"go(&#34;a\\&#34;b\\u003c/script\\u003e&#34;)\">x</button>"},
        Case{"onclick_in_string", "<button onclick=\"go('{{.}}')\">x</button>", "it's",
             "<button onclick=\"go('it\\u0027s')\">x</button>"},
        Case{"onclick_trusted_script", "<button onclick=\"{{.}}\">x</button>", TrustedScript{"f(\"a\")"},
             "<button onclick=\"f(&#34;a&#34;)\">x</button>"},
        // Style
        Case{"style_attr_value", "<p style=\"color: {{.}}\">", "red", "<p style=\"color: red\">"},
        Case{"style_attr_unsafe", "<p style=\"color: {{.}}\">", "red;background:url(x)",
             "<p style=\"color: ZgotmplZ\">"},
        Case{"style_expression", "<p style=\"width: {{.}}\">", "expression(alert(1))", "<p style=\"width: ZgotmplZ\">"},
        Case{"style_element_string", "<style>p { font-family: \"{{.}}\" }</style>", "a\"b</style>",
             "<style>p { font-family: \"a\\22 b\\3c\\2fstyle\\3e \" }</style>"},
        Case{"style_url", "<style>p { background: url({{.}}) }</style>", "javascript:x",
             "<style>p { background: url(#ZgotmplZ) }</style>"},
        Case{"style_url_ok", "<p style=\"background: url('{{.}}')\">", "/a b.png",
             "<p style=\"background: url('/a%20b.png')\">"},
        // RCDATA
        Case{"title", "<title>{{.}}</title>", "</title><script>x</script>",
             "<title>&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;</title>"},
        Case{"title_trusted_html_is_escaped", "<title>{{.}}</title>", kHtml,
             "<title>&lt;b&gt;bold&lt;/b&gt; & co</title>"},
        Case{"textarea", "<textarea>{{.}}</textarea>", "a</textarea>", "<textarea>a&lt;/textarea&gt;</textarea>"},
        // Comments
        Case{"html_comment_dropped", "a<!-- secret {{.}} -->b", "x", "ab"},
        Case{"stray_lt_escaped", "1 < 2 {{.}}", "", "1 &lt; 2 "},
        Case{"doctype_kept", "<!DOCTYPE html><p>{{.}}</p>", "x", "<!DOCTYPE html><p>x</p>"},
        // Context after branches and template calls
        Case{"if_inside_attribute", "<a class=\"{{if .}}on{{else}}off{{end}}\" title=\"{{.}}\">", true,
             "<a class=\"on\" title=\"true\">"},
        Case{"action_after_nudge", "<p title={{if .}}{{.}}{{end}}>", "a b", "<p title=a&#32;b>"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(EscapingCalls, CalleeIsEscapedForTheCallersContext) {
  Set set;
  ASSERT_TRUE(set.parse("page.html", R"({{define "v"}}{{.}}{{end}})"
                                     R"(<p>{{template "v" .}}</p><a href="{{template "v" .}}">x</a>)"
                                     R"(<script>var v = {{template "v" .}};</script>)"));
  // The template "v" has no context of its own. The same value is entity-escaped in the paragraph,
  // refused as a link because of its scheme, and turned into a quoted string in the script, so one
  // escaped form of "v" could not serve all three calls.
  EXPECT_EQ(
      show(set.execute("page.html", Value("javascript:<x>"))),
      "<p>javascript:&lt;x&gt;</p><a href=\"#ZgotmplZ\">x</a><script>var v = \"javascript:\\u003cx\\u003e\";</script>");
}

// Two layers are visible in the result. html turns <b> into &lt;b&gt;, whose & the paragraph
// escapes again to &amp;lt;b&amp;gt;. js gives a\'b, then the quote becomes &#39;. urlquery gives
// a+b%26c, then the plus becomes &#43;.
TEST(EscapingCalls, BuiltinEscapersAreTextOnly) {
  // The built-ins return text, which the context then escapes like any other text.
  EXPECT_EQ(show(render(R"(<p>{{html "<b>"}}|{{js "a'b"}}|{{urlquery "a b&c"}}</p>)")),
            "<p>&amp;lt;b&amp;gt;|a\\&#39;b|a&#43;b%26c</p>");
}

}  // namespace
}  // namespace vt::tmpl
