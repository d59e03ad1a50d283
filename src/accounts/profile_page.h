#pragma once
// GET and POST /user/profile: the member's display name (any time) and user name and e-mail
// address (once in 30 days).
#include <cstdint>

#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::accounts {

inline constexpr int64_t kIdentityCooldownSeconds = 2592000;
inline constexpr size_t kNicknameMaxRunes = 64;

// The user name and e-mail may change when they never changed here or the last change is at
// least 30 days old.
bool canChangeIdentity(int64_t changedAt, int64_t now);

void HandleUserProfilePage(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleUserProfilePost(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::accounts
