#pragma once
// The shape of an e-mail address that registration and the back office accept.
#include <string_view>

namespace vt::services {

// 1 to 128 bytes shaped like an address; the caller trims and lower-cases first.
bool registerEmailOK(std::string_view email);

}  // namespace vt::services
