#pragma once
// Writes of accounts (vt_users).
#include <cstdint>
#include <string_view>

#include "db/sql_runner.h"
#include "stores/users/user_record.h"

namespace vt::stores {

// The new account's id.
[[nodiscard]] Result<int64_t> insertUser(db::SqlRunner& db, const NewUser& user);

// Login tokens: only their digests are stored. The counts are rows changed.
[[nodiscard]] Result<int64_t> storeLoginToken(db::SqlRunner& db, int64_t id, std::string_view digest, int64_t expireAt,
                                              int64_t now);
[[nodiscard]] Status clearLoginToken(db::SqlRunner& db, int64_t id);
// Clears the token only while it is still digest, so that a login racing the caller survives.
[[nodiscard]] Status clearLoginTokenIfCurrent(db::SqlRunner& db, int64_t id, std::string_view digest);
[[nodiscard]] Status recordVisit(db::SqlRunner& db, int64_t id, std::string_view ip, int64_t now);

[[nodiscard]] Status updateNickname(db::SqlRunner& db, int64_t id, std::string_view nickname, int64_t now);
[[nodiscard]] Status updateUsername(db::SqlRunner& db, int64_t id, std::string_view username, int64_t now);
// A change of name or address, which starts the identity cool-down at now.
[[nodiscard]] Status updateIdentity(db::SqlRunner& db, int64_t id, std::string_view username, std::string_view email,
                                    std::string_view nickname, int64_t now);
// A new password with a new login token, for an active account only.
[[nodiscard]] Result<int64_t> updateActivePassword(db::SqlRunner& db, int64_t id, std::string_view passwordHash,
                                                   std::string_view tokenDigest, int64_t expireAt, int64_t now);

}  // namespace vt::stores
