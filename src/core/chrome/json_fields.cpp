/*
 * Gives typed access to parsed JSON for the state file readers. parseObject turns text into an
 * object, member finds a value by name, and the read functions build on member to check the type
 * and copy the value out. They report success without touching out when the member is absent or
 * null, so callers put their defaults in out beforehand. toValue is separate: it converts a whole
 * JSON tree into the program's own Value type.
 */
#include "core/chrome/json_fields.h"

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace vt::core::json_fields {

namespace {

Error fieldTypeError(std::string_view key, std::string_view want) {
  return Error{"json: cannot read member \"" + std::string(key) + "\" as " + std::string(want)};
}

// Accepts only numbers held as integers, so 1.0 or 1e3, which parse as floating point, are
// refused. An unsigned value passes when it fits int64_t; a larger one is refused rather than
// wrapped. On false, out is unchanged.
bool intOf(const boost::json::value& v, int64_t& out) {
  if (v.is_int64()) {
    out = v.as_int64();
    return true;
  }
  if (v.is_uint64() && v.as_uint64() <= static_cast<uint64_t>(INT64_MAX)) {
    out = static_cast<int64_t>(v.as_uint64());
    return true;
  }
  return false;
}

}  // namespace

Result<boost::json::object> parseObject(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(utf8::skipByteOrderMark(text), ec);
  if (ec) return fail("invalid JSON: " + ec.message());
  if (!v.is_object()) return fail("invalid JSON: not an object");
  return std::move(v.as_object());
}

// With both "Stem" and "stem" present, asking for "stem" finds the exact one whatever their order;
// without an exact match the first in object order wins. The pointer leads into obj, so it must
// not outlive the object or a change to it.
const boost::json::value* member(const boost::json::object& obj, std::string_view key) {
  if (auto it = obj.find(key); it != obj.end()) return &it->value();
  for (const auto& kv : obj)
    if (equalFoldAscii(std::string_view(kv.key().data(), kv.key().size()), key)) return &kv.value();
  return nullptr;
}

Status readString(const boost::json::object& obj, std::string_view key, std::string& out) {
  const boost::json::value* v = member(obj, key);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return std::unexpected(fieldTypeError(key, "text"));
  out.assign(v->as_string().data(), v->as_string().size());
  return {};
}

Status readBool(const boost::json::object& obj, std::string_view key, bool& out) {
  const boost::json::value* v = member(obj, key);
  if (!v || v->is_null()) return {};
  if (!v->is_bool()) return std::unexpected(fieldTypeError(key, "boolean"));
  out = v->as_bool();
  return {};
}

Status readInt(const boost::json::object& obj, std::string_view key, int64_t& out) {
  const boost::json::value* v = member(obj, key);
  if (!v || v->is_null()) return {};
  if (!intOf(*v, out)) return std::unexpected(fieldTypeError(key, "integer"));
  return {};
}

Status readIntList(const boost::json::object& obj, std::string_view key, std::vector<int64_t>& out) {
  const boost::json::value* v = member(obj, key);
  if (!v || v->is_null()) return {};
  if (!v->is_array()) return std::unexpected(fieldTypeError(key, "list of integers"));
  // Collected in a separate list so that a bad element halfway through leaves out as it was.
  std::vector<int64_t> read;
  read.reserve(v->as_array().size());
  for (const boost::json::value& element : v->as_array()) {
    int64_t n = 0;
    if (!intOf(element, n)) return std::unexpected(fieldTypeError(key, "list of integers"));
    read.push_back(n);
  }
  out = std::move(read);
  return {};
}

Value toValue(const boost::json::value& v, Numbers numbers) {
  // The choice is handed down through the recursion, so it holds at every depth. AsDouble rounds
  // integers beyond 2^53 that a double cannot hold exactly.
  const bool asDouble = numbers == Numbers::AsDouble;
  switch (v.kind()) {
    case boost::json::kind::null:
      return Value();
    case boost::json::kind::bool_:
      return Value(v.get_bool());
    case boost::json::kind::int64:
      return asDouble ? Value(static_cast<double>(v.get_int64())) : Value(v.get_int64());
    case boost::json::kind::uint64:
      return asDouble ? Value(static_cast<double>(v.get_uint64())) : Value(static_cast<int64_t>(v.get_uint64()));
    case boost::json::kind::double_:
      return Value(v.get_double());
    case boost::json::kind::string:
      return Value(std::string(v.get_string()));
    case boost::json::kind::array: {
      List list;
      for (const auto& item : v.get_array()) list.push_back(toValue(item, numbers));
      return Value(std::move(list));
    }
    case boost::json::kind::object: {
      Map map;
      for (const auto& [key, item] : v.get_object()) map.insert_or_assign(std::string(key), toValue(item, numbers));
      return Value(std::move(map));
    }
  }
  return Value();
}

}  // namespace vt::core::json_fields
