#pragma once
// Links between accounts and their single-sign-on identities (vt_oauth_identities).
#include <cstdint>
#include <optional>
#include <string_view>

#include "db/sql_runner.h"
#include "stores/users/user_record.h"

namespace vt::stores {

// The active account linked to the provider's subject.
[[nodiscard]] Result<std::optional<UserRecord>> readLinkedActiveUser(db::SqlRunner& db, std::string_view provider,
                                                                     std::string_view subject);
// The id of the account (active or not) linked to the provider's subject.
[[nodiscard]] Result<std::optional<int64_t>> readIdentityOwner(db::SqlRunner& db, std::string_view provider,
                                                               std::string_view subject);
[[nodiscard]] Result<bool> hasIdentity(db::SqlRunner& db, int64_t userID, std::string_view provider);
[[nodiscard]] Result<int64_t> countIdentities(db::SqlRunner& db, int64_t userID);

[[nodiscard]] Status insertIdentity(db::SqlRunner& db, std::string_view provider, std::string_view subject,
                                    int64_t userID, int64_t now);
// Rows removed.
[[nodiscard]] Result<int64_t> deleteIdentity(db::SqlRunner& db, int64_t userID, std::string_view provider);
[[nodiscard]] Result<int64_t> deleteIdentitiesOfUser(db::SqlRunner& db, int64_t userID);

}  // namespace vt::stores
