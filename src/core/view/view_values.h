#pragma once
// Helpers of the conversions from a page's typed view to its template values.
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/value.h"

namespace vt::core {

// Each row converted by toValue, in order.
template <class Row, class ToValue>
List listOf(const std::vector<Row>& rows, ToValue&& toValue) {
  List out;
  out.reserve(rows.size());
  for (const Row& row : rows) out.push_back(toValue(row));
  return out;
}

// The converted value, or null for none (a template's `{{if}}` reads null as false).
template <class T, class ToValue>
Value valueOr(const std::optional<T>& view, ToValue&& toValue) {
  return view ? Value(toValue(*view)) : Value();
}

}  // namespace vt::core
