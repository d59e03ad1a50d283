#pragma once
#include <span>
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace vt::tmpl {

// Go-style formatting: verbs v s q d o x X b c U e E f F g G t T and %%, with flags, width and
// precision. Mismatches print inline ("%!d(string=x)", "%!s(MISSING)", "%!(EXTRA ...)").
std::string sprintf(std::string_view format, std::span<const Value> args);

}  // namespace vt::tmpl
