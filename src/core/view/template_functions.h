#pragma once
#include <cstdint>

#include "platform/base/value.h"
#include "platform/tmpl/set.h"

namespace vt::core {

// The functions page templates may call, by name.
tmpl::FunctionTable templateFunctions();

// A template value read as an integer: numbers as they are (fractions truncated), text by its
// leading decimal integer as scanf's %d reads it, anything else through its printed form.
int64_t templateInt(const Value& value);

}  // namespace vt::core
