/*
 * Serves the registration form and creates local accounts from it. A POST passes through a chain
 * of checks, cheap ones first, and each refusal redirects to the GET with an `err` code while the
 * typed name and address are kept for the refilled form. The GET looks the code up in
 * kRegisterErrors and marks the field it concerns. Where only single sign-on is allowed, the GET
 * starts that flow instead and the POST is refused. A new account is not signed in here but sent
 * to the login page.
 */
#include "accounts/register.h"

#include <array>
#include <ctime>
#include <utility>

#include "accounts/account_rules.h"
#include "accounts/auth_page_data.h"
#include "accounts/captcha_checks.h"
#include "accounts/oauth_flow.h"
#include "accounts/typed_values.h"
#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/view/render.h"
#include "core/web/client_address.h"
#include "core/web/request_helpers.h"
#include "db/database.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/passwords/password_hash.h"
#include "services/passwords/password_policy.h"
#include "stores/users/user_reads.h"
#include "stores/users/user_writes.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// The size must equal the number of rows: a larger one would add empty pairs, and those would
// match the empty code of a visit without `err`.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kRegisterErrors = {{
    {"db", "error_invalid_request"},
    {"invalid", "error_invalid_request"},
    {"captcha", "error_captcha_invalid"},
    {"user", "error_username_rule"},
    {"email", "error_email_invalid"},
    {"emailreq", "error_email_required"},
    {"taken", "error_username_taken"},
    {"emailtaken", "error_email_taken"},
    {"pwdlen", "error_password_short"},
    {"pwd2", "error_password_mismatch"},
    {"pwdpolicy", "error_password_policy"},
    {"disabled", "error_register_disabled"},
}};

// What a refused form keeps of what was typed (never the passwords or the captcha).
const std::initializer_list<std::string_view> kKeptFields = {"username", "email"};

// The field a refusal code is about, for the page to mark.
std::string_view registerErrField(std::string_view code) {
  // Codes about no single field, such as "db" and "disabled", mark nothing, and neither do unknown
  // ones.
  if (code == "user" || code == "taken") return "username";
  if (code == "email" || code == "emailreq" || code == "emailtaken") return "email";
  if (code == "pwdlen" || code == "pwd2" || code == "pwdpolicy") return "password";
  if (code == "captcha") return "captcha";
  return "";
}

// The local form, with a refusal's message and what was typed, offering the provider beside it
// where the site does.
AuthPageView localRegisterView(const RouteContext& ctx, std::string error, std::string errorField, Map typed) {
  AuthPageView view{.error = std::move(error), .errorField = std::move(errorField), .typed = std::move(typed)};
  if (registerMode(&ctx.config()) == AuthMode::Hybrid) view.hybridStartURL = oauthStartURL("");
  view.sessionProbe = oauthSessionProbe(ctx.viewer(), ctx.config(), oauthStartURL(""));
  return view;
}

void renderRegisterPage(const http::Request& req, http::Response& res, const AuthPageView& view, int status) {
  renderHTML(req, res, "public/register.html",
             baseTemplateData(req, T("register_title"), "register", authPageData(view, "SSORegisterOnly")), status);
}

}  // namespace

void HandleRegisterPage(http::Request& req, http::Response& res, const RouteContext& ctx) {
  const Config* config = &ctx.config();
  if (registerMode(config) == AuthMode::SSOOnly) {
    std::string_view errKey = oauthLoginErrKey(req);
    // The flow starts by itself only when no error came back; otherwise a failed sign-in would be
    // sent straight to the provider again and its message not seen.
    if (errKey.empty()) return startOAuthAuthorization(req, res, *config, "login");
    return renderRegisterPage(req, res, AuthPageView{.error = T(errKey), .ssoOnly = true}, 200);
  }
  const std::string code = req.query().get("err");
  std::string error;
  for (const auto& [value, key] : kRegisterErrors) {
    if (code == value) error = T(key);
  }
  // The path given to takeTypedValues is the one HandleRegisterPost keeps the values under; the
  // two must stay equal for the form to be refilled.
  renderRegisterPage(req, res,
                     localRegisterView(ctx, std::move(error), std::string(registerErrField(code)),
                                       takeTypedValues(req, res, "/register")),
                     200);
}

void HandleRegisterOverWindow(http::Request& req, http::Response& res, const RouteContext& ctx, const Error& refusal) {
  // This answers the POST directly without a redirect, so the typed values are read from the
  // posted form itself. No field is marked, as the refusal concerns none of them.
  renderRegisterPage(req, res, localRegisterView(ctx, T(refusal.message), "", typedValuesOf(req.form(), kKeptFields)),
                     429);
}

namespace {

// The refusal code of the posted values, checked in the order the page explains them.
std::string_view checkRegistration(const std::string& username, const std::string& email, const std::string& password,
                                   const std::string& password2) {
  if (!usernameOK(username)) return "user";
  if (email.empty()) return "emailreq";
  if (!registerEmailOK(email)) return "email";
  // Length is counted in characters and not bytes: "é" counts once although it takes two bytes in
  // UTF-8.
  if (utf8::runeCount(password) < kMinFormPasswordRunes) return "pwdlen";
  if (password != password2) return "pwd2";
  // Over-long and common passwords are the visitor's to change, not a server failure.
  if (!ValidatePassword(password)) return "pwdpolicy";
  return {};
}

}  // namespace

void HandleRegisterPost(http::Request& req, http::Response& res, const RouteContext& ctx) {
  // For example, refuse("taken") leads to "/register?err=taken", where the GET shows that message
  // and marks the username field.
  auto refuse = [&](std::string_view code) {
    keepTypedValues(res, "/register", req.form(), kKeptFields);
    res.redirect(req, "/register?err=" + std::string(code), 302);
  };
  // A failed statement is the form's "db" message, but for a database busy or out, which the
  // mapper answers (503, try again).
  auto failed = [&](const Error& error) {
    if (isDatabaseUnavailable(error)) return respondError(req, res, error);
    logf("[register] %s", error.message.c_str());
    refuse("db");
  };
  const Config* config = &ctx.config();
  // This code has no row in kRegisterErrors; in this mode the GET asks oauthLoginErrKey for its
  // message and does not use the table.
  if (registerMode(config) == AuthMode::SSOOnly) return refuse("oauth_failed");
  if (!config->app.IsRegisterEnabled()) return refuse("disabled");
  // The captcha comes before the lookups and the hashing, so a post that fails it causes neither.
  if (!verifyAuthCaptcha(req)) return refuse("captcha");

  const http::Values& form = req.form();
  const std::string username(utf8::trimmedCopy(form.get("username")));
  const std::string email = lowerAscii(utf8::trimmedCopy(form.get("email")));
  // Unlike the name and address, the password is taken exactly as typed, so spaces at its ends
  // belong to it.
  const std::string password = form.get("password");
  if (std::string_view code = checkRegistration(username, email, password, form.get("password2")); !code.empty()) {
    return refuse(code);
  }

  Database& db = ctx.db();
  auto nameTaken = stores::usernameTaken(db, username);
  // The address is looked up only when the name is free; otherwise a plain false stands in. So if
  // the name lookup worked, an error on the next line can only be the address lookup's.
  auto addressTaken = nameTaken && !*nameTaken ? stores::emailTaken(db, email) : Result<bool>(false);
  if (!nameTaken || !addressTaken) return failed((nameTaken ? addressTaken : nameTaken).error());
  if (*nameTaken) return refuse("taken");
  if (*addressTaken) return refuse("emailtaken");
  // Hashing waits until name and address are known to be free, so a refused form does not pay for
  // it.
  auto hash = HashPassword(password);
  if (!hash) return respondError(req, res, hash.error());

  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const std::string ip = getClientIP(req);
  auto inserted = stores::insertUser(db, stores::NewUser{.groupID = kDefaultGroupID,
                                                         .username = username,
                                                         .email = email,
                                                         .nickname = defaultDisplayNickname(),
                                                         .passwordHash = *hash,
                                                         .ip = ip,
                                                         .now = now});
  // The lookups and the insert are separate statements, so another registration can come in
  // between. An insert that fails, for whatever cause, ends as the "db" message or the 503, not as
  // "taken".
  if (!inserted) return failed(inserted.error());
  res.redirect(req, "/login?ok=1", 302);
}

}  // namespace vt::accounts
