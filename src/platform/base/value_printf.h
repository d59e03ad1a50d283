#pragma once
// printf-style formatting over dynamic values, Go's verbs and flags: v s q d o x X b c U e E f F g G
// t T and %%, flags - + # space 0, width and precision (numbers or *), argument indexes (%[2]s).
// Widths count code points and %.Ns cuts whole code points, so UTF-8 text stays valid and aligned.
#include <span>
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace vt {

// What a verb does with an argument it cannot format (%d of a string, an unknown verb) and with
// arguments left over. A missing argument always prints "%!d(MISSING)".
enum class PrintfMismatch {
  // Inline, as Go does: "%!d(string=x)", "%!(EXTRA string=x)". For formats written with the code
  // (templates), where a mismatch is a mistake that should show.
  Report,
  // The argument prints as its text (an integer serves a float verb as its value) and arguments
  // left over are ignored. For formats read from deployment files (language packs): a translation
  // may use another verb or leave a value out.
  PrintText,
};

std::string printfValues(std::string_view format, std::span<const Value> args, PrintfMismatch mismatch);

}  // namespace vt
