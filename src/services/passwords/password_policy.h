#pragma once
// The site's rules for a new password. The error texts may be shown to users unchanged.
#include <string_view>

#include "platform/base/error.h"

namespace vt::services {

inline constexpr size_t kMinPasswordRunes = 6;
inline constexpr size_t kMaxPasswordBytes = 72;  // bcrypt reads no further

inline constexpr std::string_view kPasswordTooShort = "密码至少 6 位";
inline constexpr std::string_view kPasswordTooLong = "密码过长（不超过 72 字节）";
inline constexpr std::string_view kPasswordTooCommon = "密码过于简单，请换一个更安全的密码";

// Length in code points as entered, then length in bytes, then the common-password list
// (compared trimmed and lower-cased).
Status ValidatePassword(std::string_view password);

}  // namespace vt::services
