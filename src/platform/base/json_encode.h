#pragma once
// Compact JSON as the site's scripts and state files expect it: map members in key order,
// "<", ">", "&", U+2028 and U+2029 escaped so a reply can sit inside an HTML page unchanged.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/value.h"

namespace vt {

// Members of an object written in the order given, for records whose order is fixed.
using JSONMembers = std::vector<std::pair<std::string, Value>>;

void appendJSON(std::string& out, const Value& value);
void appendJSONString(std::string& out, std::string_view text);
void appendJSONObject(std::string& out, const JSONMembers& members);

std::string encodeJSON(const Value& value);
std::string encodeJSONObject(const JSONMembers& members);

}  // namespace vt
