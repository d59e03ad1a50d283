/*
 * Shows a member the stored nickname, user name and e-mail and saves changes to them. A GET reads
 * the account and hands a ProfilePageView to the template. A POST runs saveProfile, whose answer
 * is a query string that postProfile appends to a redirect back to the GET, so refusals travel as
 * short `err` codes. A save that leaves user name and e-mail alone writes only the nickname; one
 * that changes either must first pass identityRefusal.
 */
#include "accounts/profile_page.h"

#include <chrono>
#include <ctime>

#include "accounts/account_rules.h"
#include "accounts/profile_page_view.h"
#include "core/i18n/translate.h"
#include "core/session/login_session.h"
#include "core/view/error_reply.h"
#include "core/view/render.h"
#include "core/web/client_address.h"
#include "db/database.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/unix_time.h"
#include "platform/base/utf8.h"
#include "services/passwords/password_throttle.h"
#include "stores/users/user_reads.h"
#include "stores/users/user_writes.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

constexpr std::string_view kPage = "/user/profile";

// Message keys of the `err` codes the save redirects with.
constexpr std::pair<std::string_view, std::string_view> kProfileErrors[] = {
    {"db", "profile_err_db"},
    {"user", "error_username_rule"},
    {"email", "error_email_invalid"},
    {"emailreq", "error_email_required"},
    {"taken", "error_username_taken"},
    {"emailtaken", "error_email_taken"},
    {"cooldown", "profile_err_identity_cooldown"},
    {"password", "profile_err_password"},
    {"throttled", "profile_err_throttled"},
};

// An absent or unknown code gives an empty message, so a new code from identityRefusal shows
// nothing until it has a row in the table.
std::string profileErrMessage(std::string_view code) {
  for (const auto& [c, key] : kProfileErrors) {
    if (c == code) return T(key);
  }
  return "";
}

void showProfile(const http::Request& req, http::Response& res, Database& db, const SessionUser& user) {
  // The form is filled from the stored account, so after a refused save it shows what is stored
  // and not what was typed.
  auto stored = stores::readUserByID(db, user.ID);
  if (!stored) return respondError(req, res, stored.error());
  if (!*stored) return res.redirect(req, "/login", 302);
  const ProfilePageView view{
      .nickname = (*stored)->nickname,
      .email = (*stored)->email,
      .username = (*stored)->username,
      .identityChangedAt = (*stored)->identityChangedAt,
      .now = unixNow(),
      .errorMessage = profileErrMessage(utf8::trimmedCopy(req.query().get("err"))),
      .flash = req.query().get("ok"),
  };
  renderHTML(req, res, "user/profile.html",
             baseTemplateData(req, T("user_profile_title"), "user", profilePageData(view)));
}

// What an identity change is checked against: the account as stored and the form's values.
struct IdentityChange {
  int64_t userID = 0;
  int64_t changedAt = 0;
  std::string passwordHash;     // stored
  std::string currentPassword;  // typed, as typed
  std::string username, email;  // asked for
  std::string clientAddress;    // where the password is typed, for the password throttle
};

// The refusal code of an identity change, in the order the page explains them; empty when allowed.
// The name and address sign the member in and receive the site's notices, so a borrowed session
// alone may not move them: the current password is asked for, as for a new password.
Result<std::string_view> identityRefusal(Database& db, const IdentityChange& change) {
  // These names bind by position: swapping two neighbouring strings in IdentityChange without
  // doing the same here would still compile and mix up their values.
  const auto& [userID, changedAt, passwordHash, currentPassword, username, email, clientAddress] = change;
  // The cooldown and an empty password are settled first, so neither refusal reaches the throttled
  // password check.
  if (!canChangeIdentity(changedAt, unixNow())) return "cooldown";
  if (currentPassword.empty()) return "password";
  auto verdict = checkPasswordThrottled(db, {.account = passwordAccountOfID(userID), .address = clientAddress},
                                        currentPassword, passwordHash, std::chrono::system_clock::now());
  if (!verdict) return fail(verdict.error().within("password throttle"));
  if (*verdict == PasswordVerdict::Throttled) return "throttled";
  if (*verdict == PasswordVerdict::Wrong) return "password";
  // From here on the password was right, so whether a name or address is in use is told only to
  // someone who knows it.
  if (!usernameOK(username)) return "user";
  if (email.empty()) return "emailreq";
  if (!registerEmailOK(email)) return "email";
  // Both values are looked up even when only one changed, so the user ID goes along: the unchanged
  // one is already stored on this very account.
  auto nameTaken = stores::usernameTaken(db, username, userID);
  if (!nameTaken) return std::unexpected(nameTaken.error());
  if (*nameTaken) return "taken";
  auto addressTaken = stores::emailTaken(db, email, userID);
  if (!addressTaken) return std::unexpected(addressTaken.error());
  if (*addressTaken) return "emailtaken";
  return std::string_view();
}

// The page's query after a save ("ok=1", "err=<code>"), or the failure of a statement.
Result<std::string> saveProfile(const http::Request& req, http::Response& res, Database& db, const SessionUser& user,
                                std::string clientAddress) {
  auto stored = stores::readUserByID(db, user.ID);
  if (!stored) return std::unexpected(stored.error());
  // A missing or inactive account is an answer and not a failed statement: same "db" message, but
  // postProfile does not log it.
  if (!*stored || !(*stored)->active()) return "err=db";
  // Stored and typed values are brought to the same form before comparing, so an address typed in
  // another letter case is no identity change. User names are only trimmed, so a change of case
  // there counts as one.
  const std::string storedUsername = utf8::trimmedCopy((*stored)->username);
  const std::string storedEmail = lowerAscii(utf8::trimmedCopy((*stored)->email));
  const std::string storedNickname = utf8::trimmedCopy((*stored)->nickname);
  const int64_t changedAt = (*stored)->identityChangedAt;

  const http::Values& form = req.form();
  const std::string username(utf8::trimmedCopy(form.get("username")));
  const std::string email = lowerAscii(utf8::trimmedCopy(form.get("email")));
  std::string nickname(utf8::trimmedCopy(form.get("nickname")));
  // A blank nickname keeps the stored one, or else takes the stored user name, not the one typed
  // in this form. The cut to kNicknameMaxRunes follows, so it covers the fallback too.
  if (nickname.empty()) nickname = storedNickname.empty() ? storedUsername : storedNickname;
  nickname = std::string(utf8::truncateRunes(nickname, kNicknameMaxRunes));

  const bool identityChange = username != storedUsername || email != storedEmail;
  const int64_t now = unixNow();
  Status updated;
  if (identityChange) {
    const IdentityChange change{.userID = user.ID,
                                .changedAt = changedAt,
                                .passwordHash = (*stored)->passwordHash,
                                .currentPassword = form.get("current_password"),
                                .username = username,
                                .email = email,
                                .clientAddress = std::move(clientAddress)};
    auto refusal = identityRefusal(db, change);
    if (!refusal) return std::unexpected(refusal.error());
    if (!refusal->empty()) return "err=" + std::string(*refusal);
    updated = stores::updateIdentity(db, user.ID, username, email, nickname, now);
  } else {
    updated = stores::updateNickname(db, user.ID, nickname, now);
  }
  if (!updated) return std::unexpected(updated.error());
  // Runs only after the update succeeded, so a failed save leaves the cookie alone, and before
  // postProfile turns the same response into a redirect.
  if (username != storedUsername) syncAuthUsernameCookie(req, res, db, user.ID, username);
  return "ok=1";
}

// A failed statement is the page's "db" message, but for a database busy or out, which the mapper
// answers (503, try again).
void postProfile(const http::Request& req, http::Response& res, Database& db, const SessionUser& user,
                 std::string clientAddress) {
  auto query = saveProfile(req, res, db, user, std::move(clientAddress));
  if (!query && isDatabaseUnavailable(query.error())) return respondError(req, res, query.error());
  if (!query) logf("[profile] %s", query.error().message.c_str());
  res.redirect(req, std::string(kPage) + "?" + (query ? *query : std::string("err=db")), 302);
}

}  // namespace

// After a change at 1000000, a request at 3591999 is refused (2591999 seconds passed) and one at
// 3592000 is allowed. A change time later than `now` gives a negative difference and is refused as
// well.
bool canChangeIdentity(int64_t changedAt, int64_t now) {
  return changedAt <= 0 || now - changedAt >= kIdentityCooldownSeconds;
}

void HandleUserProfilePage(http::Request& req, http::Response& res, const MemberContext& ctx) {
  showProfile(req, res, ctx.db(), ctx.user());
}

void HandleUserProfilePost(http::Request& req, http::Response& res, const MemberContext& ctx) {
  postProfile(req, res, ctx.db(), ctx.user(), clientKey(req));
}

}  // namespace vt::accounts
