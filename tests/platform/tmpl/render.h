#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/tmpl/set.h"

namespace vt::tmpl::testing {

// Parses `text` as the file "page.html" and runs it with `data`.
inline vt::Result<std::string> render(std::string_view text, const vt::Value& data = {}, FunctionTable functions = {}) {
  Set set(std::move(functions));
  if (auto ok = set.parse("page.html", text); !ok) return std::unexpected(ok.error());
  return set.execute("page.html", data);
}

// The rendered text, or the error message prefixed with "ERROR: " so mismatches show it.
inline std::string show(const vt::Result<std::string>& r) { return r ? *r : "ERROR: " + r.error().message; }

}  // namespace vt::tmpl::testing
