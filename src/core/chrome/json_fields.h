#pragma once
// Reading records out of JSON objects the way the state files were always decoded: member names
// match ignoring letter case, unknown members are ignored, null leaves the field unset, and a
// value of the wrong type fails the whole read. Only for .cpp files: it brings in Boost.JSON.
#include <boost/json.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::core::json_fields {

// The text as one JSON object (trailing white space allowed).
Result<boost::json::object> parseObject(std::string_view text);

// The member of that name, exact match first, then ignoring ASCII case; null when absent.
const boost::json::value* member(const boost::json::object& obj, std::string_view key);

// Each reads the member into out when it is present and not null; the wrong JSON type fails.
Status readString(const boost::json::object& obj, std::string_view key, std::string& out);
Status readBool(const boost::json::object& obj, std::string_view key, bool& out);
Status readInt(const boost::json::object& obj, std::string_view key, int64_t& out);
// Every element must be an integer.
Status readIntList(const boost::json::object& obj, std::string_view key, std::vector<int64_t>& out);

// How numbers become values: as they are (integers stay integers), or all as floating point,
// as a reader of untyped JSON sees them.
enum class Numbers { Exact, AsDouble };
// The JSON value as a Value: objects become maps (sorted members), arrays lists, null none.
Value toValue(const boost::json::value& v, Numbers numbers = Numbers::Exact);

}  // namespace vt::core::json_fields
