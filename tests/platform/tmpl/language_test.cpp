/*
 * Checks the template language itself: actions, variables, pipelines, control flow and the way a
 * Set gathers named templates. Single-expression cases run as table rows against one shared page
 * value. The later tests build a Set by hand, because they depend on the order of parse and
 * execute calls: redefinition, late references, failed parses, recursion, files on disk and
 * application functions.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "render.h"

namespace vt::tmpl {
namespace {

using testing::render;
using testing::show;

// Zero and Empty are present but count as false, while Nope, used by several rows, is left out on
// purpose to cover missing keys. Tags lists zeta before alpha, so the row expecting alpha first
// proves that ranging sorts the keys. Changing a value here changes the expected text of many
// rows.
Value pageData() {
  return Value(Map{
      {"Title", "Hello"},
      {"Count", 3},
      {"Items", List{"a", "b", "c"}},
      {"Tags", Map{{"zeta", 1}, {"alpha", 2}}},
      {"User", Map{{"Name", "Ann"}, {"Profile", Map{{"City", "Oslo"}}}}},
      {"Empty", List{}},
      {"Zero", 0},
  });
}

struct LanguageCase {
  const char* name;
  const char* text;
  // Holds the error text with its "ERROR: " prefix when the row is meant to fail.
  const char* want;
};

class Language : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(Language, Renders) {
  const LanguageCase& c = GetParam();
  EXPECT_EQ(show(render(c.text, pageData())), c.want) << c.text;
}

// Output is still HTML-escaped: in range_list the literal < before an action becomes &lt; while
// the > stays. The short-circuit rows ask for index 99 of a three-item list, so they pass only if
// that operand is not evaluated. and/or return the deciding operand, not a boolean: and 1 0 2
// gives 0, or 0 "" 5 gives 5. A bare function name used as an argument is called with no
// arguments, which is why not fails in the last row.
INSTANTIATE_TEST_SUITE_P(
    Cases, Language,
    ::testing::Values(
        LanguageCase{"plain_text", "just text", "just text"}, LanguageCase{"field", "{{.Title}}", "Hello"},
        LanguageCase{"nested_field", "{{.User.Profile.City}}", "Oslo"},
        LanguageCase{"missing_key_is_empty", "[{{.Nope}}]", "[]"},
        LanguageCase{"field_of_missing_is_empty", "[{{.Nope.Deeper}}]", "[]"},
        LanguageCase{"comment_dropped", "a{{/* note */}}b", "ab"},
        LanguageCase{"trim_both_sides", "a  \n {{- .Title -}} \n  b", "aHellob"},
        LanguageCase{"trim_comment", "a {{- /* x */ -}} b", "ab"},
        LanguageCase{"minus_number_is_not_trim", "{{print -3}}", "-3"},
        LanguageCase{"if_else", "{{if .Zero}}yes{{else}}no{{end}}", "no"},
        LanguageCase{"else_if_chain", "{{if .Zero}}1{{else if .Empty}}2{{else if .Count}}3{{else}}4{{end}}", "3"},
        LanguageCase{"with_changes_dot", "{{with .User}}{{.Name}}{{end}}", "Ann"},
        LanguageCase{"with_else", "{{with .Nope}}x{{else}}none{{end}}", "none"},
        LanguageCase{"else_with", "{{with .Nope}}x{{else with .User}}{{.Name}}{{end}}", "Ann"},
        LanguageCase{"range_list", "{{range .Items}}<{{.}}>{{end}}", "&lt;a>&lt;b>&lt;c>"},
        LanguageCase{"range_index_value", "{{range $i, $v := .Items}}{{$i}}={{$v}};{{end}}", "0=a;1=b;2=c;"},
        LanguageCase{"range_map_sorted", "{{range $k, $v := .Tags}}{{$k}}:{{$v}} {{end}}", "alpha:2 zeta:1 "},
        LanguageCase{"range_else", "{{range .Empty}}x{{else}}empty{{end}}", "empty"},
        LanguageCase{"range_nil_is_empty", "{{range .Nope}}x{{else}}empty{{end}}", "empty"},
        LanguageCase{"range_break", "{{range .Items}}{{if eq . \"b\"}}{{break}}{{end}}{{.}}{{end}}", "a"},
        LanguageCase{"range_continue", "{{range .Items}}{{if eq . \"b\"}}{{continue}}{{end}}{{.}}{{end}}", "ac"},
        LanguageCase{"range_int", "{{range 3}}{{.}}{{end}}", "012"},
        LanguageCase{"root_variable", "{{range .Items}}{{$.Title}}{{end}}", "HelloHelloHello"},
        LanguageCase{"declare_and_assign", "{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}", "2"},
        LanguageCase{"inner_declaration_does_not_leak", "{{$x := 1}}{{if true}}{{$x := 2}}{{$x}}{{end}}{{$x}}", "21"},
        LanguageCase{"pipeline_passes_last_arg", "{{.Title | printf \"%s!\"}}", "Hello!"},
        LanguageCase{"parenthesised", "{{printf \"%d-%d\" (len .Items) .Count}}", "3-3"},
        LanguageCase{"paren_field_chain", "{{(index .User \"Profile\").City}}", "Oslo"},
        LanguageCase{"raw_string", "{{`a\\n`}}", "a\\n"}, LanguageCase{"char_constant", "{{'a'}}", "97"},
        LanguageCase{"hex_and_float", "{{0x1F}} {{1.5}} {{2.5e-1}}", "31 1.5 0.25"},
        LanguageCase{"nil_argument", "{{print nil}}", "&lt;nil&gt;"},
        LanguageCase{"and_returns_deciding_value", "{{and 1 0 2}}|{{and 1 2}}|{{or 0 \"\" 5}}|{{or 0 \"\"}}", "0|2|5|"},
        LanguageCase{"and_short_circuits", "{{and .Zero (index .Items 99)}}", "0"},
        LanguageCase{"or_short_circuits", "{{or .Count (index .Items 99)}}", "3"},
        LanguageCase{
            "function_as_argument", "{{print (len .Items) not}}",
            "ERROR: template: page.html:1: executing \"page.html\": error calling not: wrong number of args for not: "
            "want 1 got 0"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return info.param.name; });

TEST(Templates, DefineTemplateAndBlock) {
  Set set;
  // block both defines "body" and calls it at that spot, so "page" renders with the default until
  // another file defines "body".
  ASSERT_TRUE(set.parse("layout.html",
                        R"({{define "header"}}<h1>{{.}}</h1>{{end}})"
                        R"({{define "page"}}{{template "header" .Title}}{{block "body" .}}default{{end}}{{end}})"));
  auto out = set.execute("page", pageData());
  EXPECT_EQ(show(out), "<h1>Hello</h1>default");

  // A later file's definition replaces the block's default.
  ASSERT_TRUE(set.parse("override.html", R"({{define "body"}}[{{.Count}}]{{end}})"));
  // Parsing after an execution is allowed, and the next execution must use the new "body" instead
  // of anything kept from the first run.
  EXPECT_EQ(show(set.execute("page", pageData())), "<h1>Hello</h1>[3]");
  // The file gets a template under its own name even though it holds nothing but a define.
  EXPECT_TRUE(set.has("override.html"));
  EXPECT_TRUE(set.has("header"));
}

// The caller's dot is not inherited: without an argument "x" sees nil, which prints as nothing
// between the brackets.
TEST(Templates, TemplateCallWithoutPipelineHasNilDot) {
  Set set;
  ASSERT_TRUE(set.parse("a.html", R"({{define "x"}}[{{.}}]{{end}}{{template "x"}})"));
  EXPECT_EQ(show(set.execute("a.html", pageData())), "[]");
}

TEST(Templates, ReferenceToLaterFileResolves) {
  Set set;
  ASSERT_TRUE(set.parse("page.html", R"(<p>{{template "footer" .}}</p>)"));
  // An unknown template name is an error at execution, not at parse, and this failed run must not
  // spoil the set for the run after footer.html is added.
  EXPECT_FALSE(set.execute("page.html", pageData()));
  ASSERT_TRUE(set.parse("footer.html", R"({{define "footer"}}(c) {{.Title}}{{end}})"));
  EXPECT_EQ(show(set.execute("page.html", pageData())), "<p>(c) Hello</p>");
}

TEST(Templates, EmptyFileBodyReplacesNothing) {
  Set set;
  ASSERT_TRUE(set.parse("a.html", R"({{define "x"}}one{{end}})"));
  // A definition with an empty body does not displace one that has content, so "x" still renders
  // as "one".
  ASSERT_TRUE(set.parse("b.html", "  \n{{define \"x\"}}{{end}}"));
  EXPECT_EQ(show(set.execute("x", {})), "one");
}

TEST(Templates, FailedParseLeavesSetUnchanged) {
  Set set;
  ASSERT_TRUE(set.parse("a.html", R"({{define "x"}}one{{end}})"));
  // The valid redefinition of "x" comes before the broken {{if}}, so this catches a parse that
  // stores definitions before the whole file has been accepted.
  EXPECT_FALSE(set.parse("b.html", R"({{define "x"}}two{{end}}{{if}})"));
  EXPECT_EQ(show(set.execute("x", {})), "one");
  EXPECT_FALSE(set.has("b.html"));
}

TEST(Templates, RecursiveTemplateWorksAndRunawayRecursionFails) {
  Set set;
  // "node" ends its recursion through the data: a and c have no Kids, and ranging over a missing
  // key runs zero times. "forever" has no such end and must be stopped by the depth limit, as an
  // error and not a stack overflow.
  ASSERT_TRUE(set.parse("tree.html", R"({{define "node"}}({{.Name}}{{range .Kids}}{{template "node" .}}{{end}}){{end}})"
                                     R"({{define "forever"}}{{template "forever" .}}{{end}})"));
  Value tree(
      Map{{"Name", "r"}, {"Kids", List{Map{{"Name", "a"}}, Map{{"Name", "b"}, {"Kids", List{Map{{"Name", "c"}}}}}}}});
  EXPECT_EQ(show(set.execute("node", tree)), "(r(a)(b(c)))");
  auto runaway = set.execute("forever", {});
  ASSERT_FALSE(runaway);
  EXPECT_NE(runaway.error().message.find("exceeded maximum template depth"), std::string::npos);
}

TEST(Templates, ParseFileReadsFromDisk) {
  // Named by the process: copies of this binary run side by side.
  auto path =
      std::filesystem::temp_directory_path() / ("vt_tmpl_parse_file_test_" + std::to_string(::getpid()) + ".html");
  { std::ofstream(path) << "<b>{{.}}</b>"; }
  Set set;
  // The second argument is the name the template is stored and executed under, independent of the
  // temporary path.
  ASSERT_TRUE(set.parseFile(path, "disk.html"));
  EXPECT_EQ(show(set.execute("disk.html", Value("x"))), "<b>x</b>");
  std::filesystem::remove(path);
  // The file has just been removed, so reading it must fail.
  EXPECT_FALSE(set.parseFile(path));
}

TEST(Templates, AppFunctionsShadowBuiltinsAndErrorsFailTheRender) {
  FunctionTable fns;
  // Takes the built-in's name. Because it returns TrustedHtml, <i> reaches the output as markup,
  // where the built-in's plain text would be escaped.
  fns["html"] = [](std::span<const Value> args) -> vt::Result<Value> {
    // Indexing an empty span is undefined, so a call without arguments is handled first.
    return Value(TrustedHtml{args.empty() ? "" : args[0].asString()});
  };
  fns["boom"] = [](std::span<const Value>) -> vt::Result<Value> { return vt::fail("dict: bad"); };
  EXPECT_EQ(show(render("{{html \"<i>x</i>\"}}", {}, fns)), "<i>x</i>");
  auto failed = render("before {{boom}} after", {}, fns);
  ASSERT_FALSE(failed);
  // The function's own message stays at the end, after the template, line and function name. The
  // text "before" is not returned, since the result is either output or error.
  EXPECT_EQ(failed.error().message, "template: page.html:1: executing \"page.html\": error calling boom: dict: bad");
}

}  // namespace
}  // namespace vt::tmpl
