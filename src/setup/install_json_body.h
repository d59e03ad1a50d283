#pragma once
// Request bodies of the wizard: one JSON object whose members of interest are all texts.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace vt::setup {

// The texts of the named members, matched ignoring letter case (an exact match wins); missing
// and null members read as empty, other members are ignored. JSON null for the whole body reads
// as all empty; anything else that is not an object, or a named member that is not a text,
// fails.
Result<std::map<std::string, std::string, std::less<>>> decodeTextMembers(std::string_view body,
                                                                          const std::vector<std::string_view>& names);

}  // namespace vt::setup
