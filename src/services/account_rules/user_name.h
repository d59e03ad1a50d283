#pragma once
// The shape of a user name that registration, the profile and the back office accept.
#include <string_view>

namespace vt::services {

// 3 to 32 ASCII letters, digits or "_", on the name as given (the caller trims first).
bool usernameOK(std::string_view username);

}  // namespace vt::services
