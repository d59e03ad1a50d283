#pragma once
// bcrypt hashes of user passwords, in the 60-character "$2a$10$..." text form.
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt::services {

inline constexpr int kPasswordHashCost = 10;

// Checks the policy first (its error comes back unchanged), then hashes the password as
// entered with a fresh random salt.
Result<std::string> HashPassword(std::string_view password);

// Whether the password matches a stored bcrypt hash of version 2a, 2b or 2y; any other or
// malformed hash never matches.
bool CheckPasswordHash(std::string_view password, std::string_view hash);

}  // namespace vt::services
