#pragma once
// The secret that proves a signed-in browser, and the only form of it the database keeps.
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt::core {

// 32 random bytes in URL-safe base64 with padding: 44 characters, the last one "=".
Result<std::string> generateToken();

// Lower-case hexadecimal SHA-256 of the token: what vt_users.login_token holds.
std::string tokenDigest(std::string_view token);

}  // namespace vt::core
