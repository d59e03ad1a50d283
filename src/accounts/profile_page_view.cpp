/*
 * Turns a ProfilePageView into the profile template's values, with the cooldown decided by the
 * same canChangeIdentity that the save uses.
 */
#include "accounts/profile_page_view.h"

#include "accounts/profile_page.h"

namespace vt::accounts {

Map profilePageData(const ProfilePageView& view) {
  const int64_t changedAt = view.identityChangedAt;
  const bool canChange = canChangeIdentity(changedAt, view.now);
  // With a change at 1000000 and the cooldown still running, IdentityNextAt is 1000000 + 2592000 =
  // 3592000.
  return Map{
      {"ProfileRow", Map{{"nickname", view.nickname},
                         {"email", view.email},
                         {"username", view.username},
                         {"profile_identity_changed_at", changedAt}}},
      {"CanChangeIdentity", canChange},
      {"IdentityNextAt", !canChange && changedAt > 0 ? changedAt + kIdentityCooldownSeconds : 0},
      {"ProfileErrMsg", view.errorMessage},
      {"Flash", view.flash},
      {"ActiveNav", "profile"},
  };
}

}  // namespace vt::accounts
