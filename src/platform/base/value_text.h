#pragma once
// Strings, trusted HTML and trusted script all print as their text.
#include <string_view>

#include "platform/base/value.h"

namespace vt {

inline bool isStringKind(const Value& v) {
  auto k = v.kind();
  return k == Value::Kind::String || k == Value::Kind::Html || k == Value::Kind::Script;
}

inline std::string_view textOf(const Value& v) {
  if (auto h = v.asHtml()) return h->html;
  if (auto s = v.asScript()) return s->js;
  return v.asString();
}
std::string_view textOf(Value&& v) = delete;  // the view would outlive the value

}  // namespace vt
