/*
 * Checks printfValues, which formats a List of dynamically typed values in a notation like that of
 * Go's fmt. PrintfMismatch decides what happens when a verb and its argument disagree: Report
 * writes a note such as %!d(string=x) into the text, PrintText prints the value itself. The first
 * test runs one table in both modes, including errors that both show alike, such as a missing
 * argument. The others fix one mode through expectAll.
 */
#include "platform/base/value_printf.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

struct Case {
  const char* format;
  List args;
  const char* want;
};

void expectAll(std::initializer_list<Case> cases, PrintfMismatch mismatch) {
  for (const Case& c : cases) EXPECT_EQ(printfValues(c.format, c.args, mismatch), c.want) << c.format;
}

// What both modes print alike: verbs, flags, widths, precision, escapes and argument order.
TEST(PrintfValues, VerbsFlagsAndWidths) {
  // Zeros go between sign and digits, and the sign counts towards the width: -42 under %05d is
  // -0042. A minus flag cancels zero padding. 1.005 prints as 1.00 because the nearest double lies
  // just below it, while 2.25 is exact and its tie goes to the even 2.2. After an explicit index,
  // counting goes on from there: in the row giving b-a-b the plain %s follows argument 1 and takes
  // argument 2. A bad index uses up no argument, so the %d after two of them still prints 1.
  const std::initializer_list<Case> cases = {
      {"%v %v %v %v", {1, "s", true, 2.5}, "1 s true 2.5"},
      {"%v|%v|%v", {nullptr, true, 1.5}, "<nil>|true|1.5"},
      {"%v", {List{1, "a"}}, "[1 a]"},
      {"%v", {Map{{"k", 1}}}, "map[k:1]"},
      {"%s|%10s|%-4s|%.2s", {"abc", "r", "l", "xyz"}, "abc|         r|l   |xy"},
      {"%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |"},
      {"%05s|%-05s|", {"ab", "cd"}, "000ab|cd   |"},
      {"%d %5d %-5d| %05d %+d", {42, 42, 42, -42, 7}, "42    42 42   | -0042 +7"},
      {"%04d|%04d|%+d|% d", {7, -7, 5, 5}, "0007|-007|+5| 5"},
      {"%x %X %#x %o %b", {255, 255, 255, 8, 5}, "ff FF 0xff 10 101"},
      {"%x|%05x|%06b", {-255, -255, -5}, "-ff|-00ff|-00101"},  // sign, then the magnitude
      {"%x %x %X", {255, "hi", "hi"}, "ff 6869 6869"},
      {"%f %.2f %8.3f %e", {3.14159, 2.0, 1.5, 1234.5}, "3.141590 2.00    1.500 1.234500e+03"},
      {"%.2f|%6.1f|%08.2f|%+.1f", {1.005, 2.25, -3.5, 2.0}, "1.00|   2.2|-0003.50|+2.0"},
      {"%g %g %.3g", {0.1, 100000000.0, 3.14159}, "0.1 1e+08 3.14"},
      {"%t %t", {true, false}, "true false"},
      {"%c %U %c", {0x4E2D, 0x4E2D, -1}, "\xE4\xB8\xAD U+4E2D \xEF\xBF\xBD"},
      {"%q %q", {"a\"b\n", 'x'}, "\"a\\\"b\\n\" 'x'"},
      {"%q", {"say \"hi\"\n"}, R"("say \"hi\"\n")"},
      {"%q", {std::string("\a\b\f\r\t\v\\\x01\x7f\0", 10)}, R"("\a\b\f\r\t\v\\\x01\x7f\x00")"},
      {"%T %T %T", {1, "s", nullptr}, "int string <nil>"},
      {"100%%", {}, "100%"},
      {"%*d|%-*d|", {4, 7, 3, 1}, "   7|1  |"},
      {"%*d|", {-3, 1}, "1  |"},  // a negative width from an argument aligns left
      {"%[2]s-%[1]s-%s", {"a", "b"}, "b-a-b"},
      {"%[2]d %[1]d", {1, 2}, "2 1"},  // reordered arguments are never reported as left over
      {"%[0]d %[x]d %d", {1}, "%!d(BADINDEX) %!d(BADINDEX) 1"},
      {"%[3]s", {"a"}, "%!s(MISSING)"},
      {"%s %d", {"a"}, "a %!d(MISSING)"},
      {"end %", {}, "end %!(NOVERB)"},
      {"%5", {}, "%!(NOVERB)"},
  };
  for (PrintfMismatch mode : {PrintfMismatch::Report, PrintfMismatch::PrintText}) {
    SCOPED_TRACE(mode == PrintfMismatch::Report ? "Report" : "PrintText");
    for (const Case& c : cases) EXPECT_EQ(printfValues(c.format, c.args, mode), c.want) << c.format;
    const List one{"a"};
    // The cap keeps a format string from demanding memory without limit.
    EXPECT_EQ(printfValues("%99999999999s", one, mode).size(), 10000u);  // widths are capped
  }
}

// Widths count code points and precision never cuts one in half.
TEST(PrintfValues, TextIsMeasuredInCodePoints) {
  // Counted in bytes, the first text would be six wide and get no padding; it is two code points
  // wide and gets one space.
  expectAll({{"%3s|", {"中文"}, " 中文|"},
             {"%-4s|", {"中文"}, "中文  |"},
             {"%.1s", {"中文"}, "中"},
             {"%3c|", {0x4E2D}, "  中|"},
             {"%.1s", {"éa"}, "é"}},
            PrintfMismatch::Report);
}

TEST(PrintfValues, ReportShowsMismatchesInline) {
  // Report does not convert even an integer for %f. Leftover arguments share one EXTRA note at the
  // end. A bad * width still consumes its argument, so the 7 is printed next, without a width.
  expectAll({{"%d", {"x"}, "%!d(string=x)"},
             {"%d", {1.5}, "%!d(float64=1.5)"},
             {"%s", {1}, "%!s(int=1)"},
             {"%f", {3}, "%!f(int=3)"},
             {"%t", {Value()}, "%!t(<nil>)"},
             {"%w", {"boom"}, "%!w(string=boom)"},
             {"%d %d", {1}, "1 %!d(MISSING)"},
             {"%d", {1, "x"}, "1%!(EXTRA string=x)"},
             {"%d", {1, "x", nullptr}, "1%!(EXTRA string=x, <nil>=<nil>)"},
             {"%", {}, "%!(NOVERB)"},
             {"%*d", {"w", 7}, "%!(BADWIDTH)7"}},
            PrintfMismatch::Report);
}

TEST(PrintfValues, PrintTextPrintsMismatchesAsText) {
  // The width still holds for mismatched values, but the fill varies: %05d pads "ab" and -7.5 with
  // spaces, while %05s writes the integer -7 as -0007. Precision does not cut the text under %.1t,
  // and leftover arguments are dropped silently.
  expectAll({{"%d", {"text"}, "text"},  // a value of another type never reads memory it is not
             {"%5d|%05d|%05d|%05s", {"ab", "ab", -7.5, -7}, "   ab|   ab| -7.5|-0007"},
             {"%.2f", {3}, "3.00"},  // an integer serves a float verb
             {"%w", {"boom"}, "boom"},
             {"%.1t", {"中文"}, "中文"},
             {"%s", {"a", "unused"}, "a"},
             {"no verbs", {1}, "no verbs"}},
            PrintfMismatch::PrintText);
}

}  // namespace
}  // namespace vt
