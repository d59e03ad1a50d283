#pragma once
// The account rows the user administration screen lists, reads and changes. Administrator
// accounts are never changed here: every statement carries "role <> 1".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "stores/users/user_record.h"

namespace vt::stores {

inline constexpr int64_t kAdminUsersPageSize = 30;

struct AdminUserSearch {
  std::string where;  // SQL condition over vt_users u
  db::SqlArgs args;
};
// Empty: every account; a decimal integer of 1 or more: that id; else username or e-mail
// containing the text (its own % and _ act as wildcards).
AdminUserSearch adminUserSearch(std::string_view q);

// An account as the user administration shows it; NULL texts read as "", addresses as stored.
struct AdminUserEntry {
  int64_t id = 0;
  std::string username;
  std::string email;
  std::string nickname;
  UserRole role = UserRole::Member;
  int64_t status = 1;  // as stored: 1 enabled, 0 disabled
  int64_t groupID = 0;
  std::string groupName;  // "" when the group is gone
  std::string regIP, lastIP;
  int64_t regTime = 0, lastTime = 0;

  bool administrator() const { return role == UserRole::Administrator; }
};

[[nodiscard]] Result<int64_t> countAdminUsers(db::SqlRunner& db, const AdminUserSearch& search);
// The page's accounts, newest first.
[[nodiscard]] Result<std::vector<AdminUserEntry>> listAdminUsers(db::SqlRunner& db, const AdminUserSearch& search,
                                                                 int64_t page);
[[nodiscard]] Result<std::optional<AdminUserEntry>> findAdminUser(db::SqlRunner& db, int64_t id);

// Rows naming the account in items, tickets, orders, comments and favourites.
[[nodiscard]] Result<int64_t> adminUserBusinessRefsCount(db::SqlRunner& db, int64_t userID);

// Disabling also clears the sign-in token, which signs the account out everywhere.
[[nodiscard]] Status setAdminUserStatus(db::SqlRunner& db, int64_t id, bool enabled, int64_t now);

struct AdminUserEdit {
  int64_t id = 0;
  std::string username;
  std::string email;  // empty: stored as NULL
  std::string nickname;
  int64_t groupID = 0;
  int64_t status = 1;
};
// Empty when free, else the message key naming the clash (username_taken, email_taken).
[[nodiscard]] Result<std::string> adminUserIdentityClash(db::SqlRunner& db, const AdminUserEdit& edit);
// Disabling also clears the sign-in token.
[[nodiscard]] Status updateAdminUser(db::SqlRunner& db, const AdminUserEdit& edit, int64_t now);

// The account row and its sign-in identities; the number of account rows deleted. Run it in a
// transaction, so that no later account can inherit a provider login.
[[nodiscard]] Result<int64_t> deleteAdminUser(db::SqlRunner& db, int64_t id);

}  // namespace vt::stores
