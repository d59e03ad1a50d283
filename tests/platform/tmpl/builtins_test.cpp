#include <gtest/gtest.h>

#include "platform/tmpl/printf.h"
#include "render.h"

namespace vt::tmpl {
namespace {

using testing::render;
using testing::show;

TEST(Printf, Verbs) {
  struct Case {
    const char* format;
    List args;
    const char* want;
  };
  for (const Case& c : {
           Case{"%v %v %v %v", {1, "s", true, 2.5}, "1 s true 2.5"},
           Case{"%v", {Value()}, "<nil>"},
           Case{"%v", {List{1, "a"}}, "[1 a]"},
           Case{"%v", {Map{{"k", 1}}}, "map[k:1]"},
           Case{"%s|%10s|%-4s|%.2s", {"abc", "r", "l", "xyz"}, "abc|         r|l   |xy"},
           Case{"%d %5d %-5d| %05d %+d", {42, 42, 42, -42, 7}, "42    42 42   | -0042 +7"},
           Case{"%x %X %#x %o %b", {255, 255, 255, 8, 5}, "ff FF 0xff 10 101"},
           Case{"%x", {"hi"}, "6869"},
           Case{"%q %q", {"a\"b\n", 'x'}, "\"a\\\"b\\n\" 'x'"},
           Case{"%f %.2f %8.3f %e", {3.14159, 2.0, 1.5, 1234.5}, "3.141590 2.00    1.500 1.234500e+03"},
           Case{"%g %g", {0.1, 100000000.0}, "0.1 1e+08"},
           Case{"%t %t", {true, false}, "true false"},
           Case{"%c %U", {0x4E2D, 0x4E2D}, "\xE4\xB8\xAD U+4E2D"},
           Case{"100%%", {}, "100%"},
           Case{"%d", {"x"}, "%!d(string=x)"},
           Case{"%d", {1.5}, "%!d(float64=1.5)"},
           Case{"%s", {1}, "%!s(int=1)"},
           Case{"%t", {Value()}, "%!t(<nil>)"},
           Case{"%d %d", {1}, "1 %!d(MISSING)"},
           Case{"%d", {1, "x"}, "1%!(EXTRA string=x)"},
           Case{"%", {}, "%!(NOVERB)"},
           Case{"%*d", {4, 7}, "   7"},
       }) {
    EXPECT_EQ(vt::tmpl::sprintf(c.format, c.args), c.want) << c.format;
  }
}

TEST(Printf, FromTemplates) {
  EXPECT_EQ(show(render(R"({{printf "%.2f" .}})", Value(1999 / 100.0))), "19.99");
  EXPECT_EQ(show(render(R"({{printf "%04d-%s" 7 "x"}})")), "0007-x");
  EXPECT_EQ(show(render(R"({{print 1 2 "a" "b" 3}}|{{println 1 "a"}})")), "1 2ab3|1 a\n");
}

TEST(Comparisons, GoSemantics) {
  struct Case {
    const char* text;
    const char* want;
  };
  Value data(Map{{"I", 3}, {"F", 2.5}, {"S", "b"}, {"H", TrustedHtml{"b"}}, {"N", Value()}});
  for (const Case& c : {
           Case{"{{eq .I 3}} {{eq .I 1 2 3}} {{eq .I 1 2}}", "true true false"},
           Case{"{{eq .S \"b\"}} {{eq .S .H}} {{ne .S \"a\"}}", "true true true"},
           Case{"{{eq .N nil}} {{eq .N 1}} {{eq .Missing \"x\"}}", "true false false"},
           Case{"{{lt .I 4}} {{le .I 3}} {{gt .I 3}} {{ge .I 3}}", "true true false true"},
           Case{"{{lt .F 3.0}} {{gt .S \"a\"}} {{lt \"B\" \"a\"}}", "true true true"},
           Case{"{{not .I}} {{not .N}} {{not \"\"}}", "false true true"},
           Case{"{{len .S}} {{len \"\xE4\xB8\xAD\"}}", "1 3"},
           Case{"{{index \"abc\" 1}} {{slice \"abcdef\" 1 3}} {{slice \"abc\" 1}}", "98 bc bc"},
       }) {
    EXPECT_EQ(show(render(c.text, data)), c.want) << c.text;
  }
  for (const char* bad : {"{{eq .I .F}}", "{{lt true false}}", "{{lt .N 1}}", "{{eq 1}}"})
    EXPECT_FALSE(render(bad, data)) << bad;
}

TEST(Collections, IndexSliceLen) {
  Value data(Map{{"L", List{10, 20, 30}}, {"M", Map{{"a", Map{{"b", "deep"}}}}}});
  EXPECT_EQ(show(render("{{index .L 2}} {{index .M \"a\" \"b\"}} [{{index .M \"zz\"}}] {{len .L}} {{len .M}}", data)),
            "30 deep [] 3 1");
  EXPECT_EQ(show(render("{{range slice .L 1}}{{.}},{{end}}{{len (slice .L 0 0)}}", data)), "20,30,0");
}

}  // namespace
}  // namespace vt::tmpl
