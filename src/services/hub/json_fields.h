#pragma once
// Members of a hub reply or a mirrored record read leniently: a missing or null member is empty
// or zero, a string member that is not a string is its JSON text, a number of any kind is whole.
#include <boost/json.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::services {

std::string jsonStringField(const boost::json::object& object, std::string_view key);
std::int64_t jsonInt64Field(const boost::json::object& object, std::string_view key);

}  // namespace vt::services
