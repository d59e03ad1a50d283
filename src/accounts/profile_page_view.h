#pragma once
// The member's profile page as its handler builds it, and its template values.
#include <cstdint>
#include <string>

#include "platform/base/value.h"

namespace vt::accounts {

struct ProfilePageView {
  std::string nickname, email, username;
  int64_t identityChangedAt = 0;  // 0: never changed here
  int64_t now = 0;
  std::string errorMessage;  // translated; empty for none
  std::string flash;         // the `ok` query value
};

// The page's own data: whether the user name and e-mail may change now, and when they may next
// (0 while they may, or when they never changed here).
Map profilePageData(const ProfilePageView& view);

}  // namespace vt::accounts
