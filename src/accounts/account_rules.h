#pragma once
// The rules every account shares: names, e-mail addresses, default display names and which
// sign-in forms the site offers.
#include <memory>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "services/account_rules/email_address.h"
#include "services/account_rules/user_name.h"

namespace vt::accounts {

inline constexpr int64_t kDefaultGroupID = 2;
inline constexpr int kMinFormPasswordRunes = 6;

// "User" and 6 characters of an alphabet without look-alikes; from the time when the random
// source fails.
std::string defaultDisplayNickname();

// How a sign-in or registration page works under the oauth2 settings.
enum class AuthMode { LocalOnly, Hybrid, SSOOnly };
AuthMode loginMode(const core::Config* config);
AuthMode registerMode(const core::Config* config);

}  // namespace vt::accounts
