#include <gtest/gtest.h>

#include "render.h"

namespace vt::tmpl {
namespace {

using testing::render;
using testing::show;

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
