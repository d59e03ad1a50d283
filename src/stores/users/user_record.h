#pragma once
// A row of vt_users, and the codes of its role and status columns.
#include <cstdint>
#include <optional>
#include <string>

namespace vt::stores {

enum class UserRole : int64_t { Member = 0, Administrator = 1 };
enum class UserStatus : int64_t { Disabled = 0, Active = 1 };

struct UserRecord {
  int64_t id = 0;
  int64_t groupID = 0;
  std::string username;
  std::string email;     // NULL reads as ""
  std::string nickname;  // as stored (untrimmed)
  std::string passwordHash;
  UserRole role = UserRole::Member;
  UserStatus status = UserStatus::Active;
  std::string loginTokenDigest;   // NULL reads as ""
  int64_t tokenExpireAt = 0;      // NULL reads as 0
  int64_t identityChangedAt = 0;  // NULL reads as 0
  int64_t createdAt = 0;

  bool active() const { return status == UserStatus::Active; }
  bool administrator() const { return role == UserRole::Administrator; }
};

// A user with the group the session works with: the group's slug and category scope only while
// that group is enabled.
struct SessionUserRecord {
  UserRecord user;
  std::string groupSlug;                       // "" without an enabled group
  std::optional<int64_t> categoriesScopeMode;  // none without an enabled group
};

// What a session's account grants it, as a confirmation compares it: the columns a revocation
// changes (a sign-out or password change the token, a ban the status, a demotion the role, a move the
// group).
struct SessionAccess {
  UserStatus status = UserStatus::Active;
  UserRole role = UserRole::Member;
  int64_t groupID = 0;
  std::string loginTokenDigest;  // NULL reads as ""
  int64_t tokenExpireAt = 0;     // NULL reads as 0

  bool operator==(const SessionAccess&) const = default;
};

// What a new account is created with; last_ip and last_time start as reg_ip and reg_time.
struct NewUser {
  int64_t groupID = 0;
  std::string username;
  std::optional<std::string> email;  // none stores NULL
  std::string nickname;
  std::string passwordHash;
  UserRole role = UserRole::Member;
  std::string ip;
  int64_t now = 0;
};

}  // namespace vt::stores
