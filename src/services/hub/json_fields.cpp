/*
 * Reads single members of a parsed JSON object without failing, falling back to an empty string or
 * zero when the member is missing or unusable.
 */
#include "services/hub/json_fields.h"

namespace vt::services {

std::string jsonStringField(const boost::json::object& object, std::string_view key) {
  auto* v = object.if_contains(key);
  if (!v || v->is_null()) return {};
  if (v->is_string()) return std::string(v->as_string());
  return boost::json::serialize(*v);
}

std::int64_t jsonInt64Field(const boost::json::object& object, std::string_view key) {
  auto* v = object.if_contains(key);
  if (!v) return 0;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64()) return static_cast<std::int64_t>(v->as_uint64());
  // The cast drops the fraction towards zero: 2.9 gives 2.
  if (v->is_double()) return static_cast<std::int64_t>(v->as_double());
  return 0;
}

}  // namespace vt::services
