/*
 * Shows the security page and changes the member's password. The POST hands the work to
 * changePassword and redirects with its outcome as the `pwd` code, which the GET finds in
 * kPwdMessages and shows beside the single sign-on link state. A change stores a new hash and a
 * new login token in one call, and then gives this browser cookies for that token, in that order.
 */
#include "accounts/security_page.h"

#include <chrono>
#include <ctime>

#include "accounts/account_rules.h"
#include "accounts/oauth_status.h"
#include "core/i18n/translate.h"
#include "core/session/auth_cookies.h"
#include "core/session/login_session.h"
#include "core/session/login_token.h"
#include "core/view/error_reply.h"
#include "core/view/render.h"
#include "core/web/client_address.h"
#include "db/database.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/passwords/password_hash.h"
#include "services/passwords/password_policy.h"
#include "services/passwords/password_throttle.h"
#include "stores/users/user_reads.h"
#include "stores/users/user_writes.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// The outcome of a password change the page reports, by the `pwd` code the change redirects with.
struct PwdMessage {
  std::string_view code;
  bool ok;
  std::string_view messageKey;
};
// Each code changePassword returns needs a row here; without one the page after the redirect
// reports no outcome.
constexpr PwdMessage kPwdMessages[] = {
    {"ok", true, "user_password_ok"},
    {"db", false, "user_password_db_error"},
    {"old", false, "user_password_old_wrong"},
    {"short", false, "error_password_short"},
    {"mismatch", false, "error_password_mismatch"},
    {"policy", false, "error_password_policy"},
    {"throttled", false, "user_password_throttled"},
};

struct SecurityPageView {
  std::optional<PwdMessage> password;  // none without a known code
  OAuthBindView oauth;
};

Map securityPageData(const SecurityPageView& view) {
  Map data{{"ActiveNav", "security"}};
  // The row's `ok` chooses the template value, so at most one of the two is set.
  if (view.password) data[view.password->ok ? "PwdFlashOK" : "PwdFlashErr"] = T(view.password->messageKey);
  putOAuthBindView(data, view.oauth);
  return data;
}

}  // namespace

void HandleUserSecurityPage(http::Request& req, http::Response& res, const MemberContext& ctx) {
  auto oauth = readOAuthBindView(req, ctx.db(), ctx.config(), ctx.user().ID);
  if (!oauth) return respondError(req, res, oauth.error());
  SecurityPageView view{.oauth = std::move(*oauth)};
  const std::string code = req.query().get("pwd");
  for (const PwdMessage& m : kPwdMessages) {
    if (m.code == code) view.password = m;
  }
  renderHTML(req, res, "user/security.html",
             baseTemplateData(req, T("user_security_title"), "user", securityPageData(view)));
}

namespace {

// The outcome code of a password change ("ok" after the new hash and a new login token are
// stored), or the failure of a statement.
Result<std::string_view> changePassword(const http::Request& req, http::Response& res, const MemberContext& ctx) {
  Database& db = ctx.db();
  const SessionUser& user = ctx.user();
  const http::Values& form = req.form();
  const std::string oldPassword = form.get("old_password");
  const std::string newPassword = form.get("new_password");
  // Length and repetition need no account, so these mistakes are answered before the database is
  // read or the old password checked.
  if (utf8::runeCount(newPassword) < static_cast<size_t>(kMinFormPasswordRunes)) return "short";
  if (newPassword != form.get("new_password2")) return "mismatch";
  auto account = stores::readUserByID(db, user.ID);
  if (!account) return std::unexpected(account.error());
  if (!*account || !(*account)->active()) return "db";
  // A reference into `account`, which must stay alive and unchanged while it is used.
  const std::string& stored = (*account)->passwordHash;
  if (oldPassword.empty()) return "old";
  auto verdict = checkPasswordThrottled(db, {.account = passwordAccountOfID(user.ID), .address = clientKey(req)},
                                        oldPassword, stored, std::chrono::system_clock::now());
  if (!verdict) return fail(verdict.error().within("password throttle"));
  if (*verdict == PasswordVerdict::Throttled) return "throttled";
  if (*verdict == PasswordVerdict::Wrong) return "old";
  // Over-long and common passwords are the member's to change, not a server failure.
  if (!ValidatePassword(newPassword)) return "policy";
  // Both are made before anything is written, so if either fails the old password and login stay
  // as they were.
  auto hash = HashPassword(newPassword);
  auto token = generateToken();
  if (!hash || !token) return "db";
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // One lifetime serves the stored expiry and the cookies, so they end together: with 3600 left,
  // the token expires at now + 3600 and the cookies get 3600 too.
  const int64_t lifetime = remainingLoginLifetime((*account)->tokenExpireAt);
  // The database receives only the token's digest; the token itself goes to the browser below.
  auto updated = stores::updateActivePassword(db, user.ID, *hash, tokenDigest(*token), now + lifetime, now);
  if (!updated) return std::unexpected(updated.error());
  // No row was changed, so the new token is not stored, and the cookies must not be replaced with
  // it.
  if (*updated == 0) return "db";
  setAuthCookies(req, res, user.ID, user.Username, *token, lifetime);
  return "ok";
}

}  // namespace

// A failed statement is the page's "db" message, but for a database busy or out, which the mapper
// answers (503, try again).
void HandleUserSecurityPost(http::Request& req, http::Response& res, const MemberContext& ctx) {
  auto code = changePassword(req, res, ctx);
  if (!code && isDatabaseUnavailable(code.error())) return respondError(req, res, code.error());
  // Only a failed statement is logged; refusals such as "old" or "policy" arrive as values and go
  // straight into the redirect.
  if (!code) logf("[security] %s", code.error().message.c_str());
  res.redirect(req, "/user/security?pwd=" + std::string(code ? *code : "db"), 302);
}

}  // namespace vt::accounts
