#pragma once
// The columns of a UserRecord and their reading, shared by the account reads of this folder.
#include <string_view>

#include "platform/base/value.h"
#include "stores/users/user_record.h"

namespace vt::stores {

// The select list over vt_users aliased "u".
inline constexpr std::string_view kUserColumns =
    "SELECT u.id, u.group_id, u.username, u.email, u.nickname, u.password, u.role, u.status, u.login_token, "
    "u.token_expire_at, u.profile_identity_changed_at, u.created_at";

UserRecord userFromRow(const Row& row);

}  // namespace vt::stores
