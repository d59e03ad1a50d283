#pragma once
#include <string_view>

#include "platform/tmpl/set.h"

namespace vt::tmpl {

// The built-in function of that name, or null. `and` and `or` are not here: they evaluate
// their arguments lazily, so the executor runs them itself.
const Function* findBuiltin(std::string_view name);

// The text form templates print a value in: Go's fmt.Sprint of the arguments (spaces between
// operands when neither side is a string).
std::string sprint(std::span<const Value> args);

}  // namespace vt::tmpl
