/*
 * Matches the whole name against one pattern, compiled on the first call.
 */
#include "services/account_rules/user_name.h"

#include <re2/re2.h>

namespace vt::services {

bool usernameOK(std::string_view username) {
  static const RE2 re("^[a-zA-Z0-9_]{3,32}$");
  return RE2::FullMatch(username, re);
}

}  // namespace vt::services
