#pragma once
#include <string>

#include "platform/base/value.h"

namespace vt::tmpl {

// Appends the JSON encoding of v with '<', '>' and '&' written as \u003c, \u003e and \u0026 and the
// line separators escaped, so the result is safe inside <script>. False for NaN and infinities.
bool appendJson(const Value& v, std::string& out);

}  // namespace vt::tmpl
