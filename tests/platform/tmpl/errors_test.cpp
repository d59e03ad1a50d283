#include <gtest/gtest.h>

#include "render.h"

namespace vt::tmpl {
namespace {

using testing::render;

struct ErrorCase {
  const char* name;
  const char* text;
  const char* want;  // the whole message
};

class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrors, NameFileAndLine) {
  const ErrorCase& c = GetParam();
  Set set;
  auto ok = set.parse("dir/page.html", c.text);
  ASSERT_FALSE(ok) << c.text;
  EXPECT_EQ(ok.error().message, c.want);
  EXPECT_FALSE(set.has("dir/page.html"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseErrors,
    ::testing::Values(
        ErrorCase{"unclosed_action", "a\nb {{.X", "template: dir/page.html:2: unclosed action"},
        ErrorCase{"unknown_function", "\n\n{{nosuch 1}}", "template: dir/page.html:3: function \"nosuch\" not defined"},
        ErrorCase{"missing_end", "line1\n{{if .X}}\nbody",
                  "template: dir/page.html:2: unexpected EOF: {{if}} has no {{end}}"},
        ErrorCase{"stray_end", "x\n{{end}}", "template: dir/page.html:2: unexpected {{end}} or {{else}}"},
        ErrorCase{"undefined_variable", "{{$x}}", "template: dir/page.html:1: undefined variable \"$x\""},
        ErrorCase{"variable_out_of_scope", "{{if 1}}{{$x := 1}}{{end}}{{$x}}",
                  "template: dir/page.html:1: undefined variable \"$x\""},
        ErrorCase{"empty_action", "{{}}", "template: dir/page.html:1: missing value for command"},
        ErrorCase{"empty_if", "{{if}}{{end}}", "template: dir/page.html:1: missing value for if"},
        ErrorCase{"argument_to_non_function", "{{.X 1}}",
                  "template: dir/page.html:1: can't give argument to non-function .X"},
        ErrorCase{"break_outside_range", "{{break}}", "template: dir/page.html:1: {{break}} outside {{range}}"},
        ErrorCase{"unterminated_string", "{{\"abc}}", "template: dir/page.html:1: unterminated quoted string"},
        ErrorCase{"bad_number", "{{12abc}}", "template: dir/page.html:1: bad number syntax: 12abc"},
        ErrorCase{"unclosed_comment", "{{/* x }}", "template: dir/page.html:1: unclosed comment"},
        ErrorCase{"duplicate_define", "{{define \"a\"}}1{{end}}\n{{define \"a\"}}2{{end}}",
                  "template: dir/page.html:2: multiple definition of template \"a\""},
        ErrorCase{"branches_differ", "<a\n{{if .X}} href=\"{{end}}\">",
                  "template: dir/page.html:2: {{if}} branches end in different contexts: {stateURL delimDoubleQuote "
                  "attrURL}, {stateTag}"},
        ErrorCase{"quote_in_unquoted_attr", "<a\ntitle=x\"y>",
                  "template: dir/page.html:1: \"\"\" in unquoted attr: x\"y"},
        ErrorCase{"ambiguous_url_part", "<a href=\"{{if .X}}?{{end}}{{.Y}}\">x</a>",
                  "template: dir/page.html:1: action appears in an ambiguous context within a URL"},
        ErrorCase{"range_changes_context", "{{range .X}}<a href=\"{{end}}",
                  "template: dir/page.html:1: on range loop re-entry: context {stateURL delimDoubleQuote attrURL} "
                  "differs from the context before the loop {stateText}"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST(ExecutionErrors, FailTheWholeRender) {
  struct Case {
    const char* text;
    const char* want;
  };
  Value data(Map{{"S", "str"}, {"L", List{1, 2}}, {"M", Map{{"k", 1}}}});
  for (const Case& c : {
           Case{"ok {{template \"nope\" .}}",
                "template: page.html:1: executing \"page.html\": no such template \"nope\""},
           Case{"ok\n{{.S.Field}}",
                "template: page.html:2: executing \"page.html\": can't evaluate field Field in .S.Field"},
           Case{"{{index .L 5}}",
                "template: page.html:1: executing \"page.html\": error calling index: index out of range: 5"},
           Case{"{{index .L \"a\"}}",
                "template: page.html:1: executing \"page.html\": error calling index: cannot index slice/array with "
                "type string"},
           Case{"{{index .S 0 1}}",
                "template: page.html:1: executing \"page.html\": error calling index: can't index item of type int"},
           Case{"{{index .M 1}}",
                "template: page.html:1: executing \"page.html\": error calling index: value has type non-string; "
                "should be string"},
           Case{"{{index nil 1}}",
                "template: page.html:1: executing \"page.html\": error calling index: index of untyped nil"},
           Case{"{{slice .S 2 1}}",
                "template: page.html:1: executing \"page.html\": error calling slice: invalid slice index: 2 > 1"},
           Case{"{{len 3}}", "template: page.html:1: executing \"page.html\": error calling len: len of type int"},
           Case{"{{range .S}}{{end}}", "template: page.html:1: executing \"page.html\": range can't iterate over str"},
           Case{"{{lt 1 \"a\"}}",
                "template: page.html:1: executing \"page.html\": error calling lt: incompatible types for comparison"},
           Case{"{{eq .L .L}}",
                "template: page.html:1: executing \"page.html\": error calling eq: invalid type for comparison"},
       }) {
    auto r = render(c.text, data);
    ASSERT_FALSE(r) << c.text << " gave " << *r;
    EXPECT_EQ(r.error().message, c.want) << c.text;
  }
}

TEST(ExecutionErrors, UnknownTemplateAndNonTextEnd) {
  Set set;
  ASSERT_TRUE(set.parse("partial.html", "<a href=\"{{.}}"));
  auto r = set.execute("partial.html", Value("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "template: partial.html: \"partial.html\" ends in a non-text context: {stateURL delimDoubleQuote attrURL}");
  auto missing = set.execute("nothing", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "template: no template \"nothing\" associated with the set");
}

}  // namespace
}  // namespace vt::tmpl
