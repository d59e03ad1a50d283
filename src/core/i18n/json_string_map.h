#pragma once
// Language files: each one flat JSON object whose members are all strings.
#include <map>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt::core {

using StringMap = std::map<std::string, std::string, std::less<>>;

// The members of one such object; errors name the fault ("not an object", ...).
Result<StringMap> parseJSONStringMap(std::string_view text);

// The file's members. Errors read "i18n: read <path>: ..." or "i18n: json <path>: ...".
Result<StringMap> loadJSONMap(const std::string& path);

}  // namespace vt::core
