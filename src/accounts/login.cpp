/*
 * Serves the local sign-in form and checks what it posts. The GET handler either sends the visitor
 * on to single sign-on or renders the form, turning the err code of an earlier redirect back into
 * a message. The POST handler runs its checks in a fixed order: sign-in mode, captcha, blank
 * fields, account lookup, throttled password check, then the session. Each refusal leaves through
 * LoginReply, which answers AJAX callers with JSON and others with a redirect to the GET page.
 */
#include "accounts/login.h"

#include "accounts/account_rules.h"
#include "accounts/auth_page_data.h"
#include "accounts/captcha_checks.h"
#include "accounts/oauth_flow.h"
#include "accounts/typed_values.h"
#include "core/i18n/translate.h"
#include "core/session/login_session.h"
#include "core/view/error_reply.h"
#include "core/view/render.h"
#include "core/web/client_address.h"
#include "core/web/json_reply.h"
#include "core/web/request_helpers.h"
#include "db/database.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/passwords/password_throttle.h"
#include "stores/users/user_reads.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// One way out of the form: the AJAX message, or the page with an error code.
struct LoginReply {
  // Both are references, so a LoginReply must not outlive the handler call that made it.
  http::Response& res;
  const http::Request& req;
  bool ajax;

  void failure(std::string_view messageKey, std::string_view location) const {
    if (ajax) {
      writeLoginJSON(res, false, T(messageKey), "");
    } else {
      // Only the username is kept for the next page; the password has to be typed again. This
      // comes before the redirect because it also works on the response.
      keepTypedValues(res, "/login", req.form(), {"username"});
      res.redirect(req, location, 302);
    }
  }
  // A failed statement is the "session" failure, but for a database busy or out, which the mapper
  // answers (503, try again).
  void failed(std::string_view step, const Error& error) const {
    // Logged before the branch, so an unavailable database leaves a trace too. The step is a
    // string_view and need not end in a null, hence the explicit length.
    logf("[login] %.*s: %s", static_cast<int>(step.size()), step.data(), error.message.c_str());
    if (isDatabaseUnavailable(error)) return respondError(req, res, error);
    failure("error_login_session", "/login?err=session");
  }
};

// An unknown code gives an empty message, so text put into the query by hand does not reach the
// page.
std::string loginErrMessage(std::string_view code) {
  if (code == "1") return T("error_login_failed");
  if (code == "captcha") return T("error_captcha_invalid");
  if (code == "throttled") return T("error_login_throttled");
  if (code == "session") return T("error_login_session");
  return "";
}

struct LoginPageView {
  AuthPageView auth;
  std::string okMessage;   // after a registration; empty otherwise
  std::string returnPath;  // where a sign-in goes on to; empty for the default
};

Map loginPageData(const LoginPageView& view) {
  Map data = authPageData(view.auth, "SSOLoginOnly");
  if (!view.okMessage.empty()) data.insert_or_assign("Ok", view.okMessage);
  if (!view.returnPath.empty()) data.insert_or_assign("LoginRedirect", view.returnPath);
  return data;
}

}  // namespace

void HandleLoginPage(http::Request& req, http::Response& res, const RouteContext& ctx) {
  const Config* config = &ctx.config();
  const AuthMode mode = loginMode(config);
  LoginPageView view;
  if (mode == AuthMode::SSOOnly) {
    // With an error to show, the page is rendered instead of starting another authorization;
    // otherwise a failed sign-in would bounce straight back to the provider and the message would
    // never be seen.
    std::string_view errKey = oauthLoginErrKey(req);
    if (errKey.empty()) {
      startOAuthAuthorization(req, res, *config, "login");
      return;
    }
    view.auth = {.error = T(errKey), .ssoOnly = true};
  } else {
    const http::Values& query = req.query();
    const std::string code = query.get("err");
    view.returnPath = safeRedirect(query.get("redirect"));
    // Built from the filtered return path, so single sign-on and the local form lead on to the
    // same place.
    const std::string startURL = oauthStartURL(view.returnPath);
    // The error is tied to a field only for two codes: captcha marks the captcha and 1 marks the
    // password. For throttled or session no field is marked.
    view.auth = {.error = loginErrMessage(code),
                 .errorField = code == "captcha" ? "captcha"
                               : code == "1"     ? "password"
                                                 : "",
                 .typed = takeTypedValues(req, res, "/login"),
                 .sessionProbe = oauthSessionProbe(ctx.viewer(), *config, startURL)};
    if (mode == AuthMode::Hybrid) view.auth.hybridStartURL = startURL;
    if (query.get("ok") == "1") view.okMessage = T("register_ok");
  }
  renderHTML(req, res, "public/login.html", baseTemplateData(req, T("login_title"), "login", loginPageData(view)));
}

void HandleLoginPost(http::Request& req, http::Response& res, const RouteContext& ctx) {
  const LoginReply reply{res, req, adminIsAjax(req)};
  const Config* config = &ctx.config();
  if (loginMode(config) == AuthMode::SSOOnly) {
    reply.failure("error_login_failed", "/login?err=oauth_failed");
    return;
  }
  const http::Values& form = req.form();
  const std::string returnPath = safeRedirect(form.get("redirect"));
  // Checked before the account is read, so a wrong captcha costs neither a lookup nor a password
  // check.
  if (!verifyAuthCaptcha(req)) {
    std::string location = "/login?err=captcha";
    // Escaped so that an & inside the return path cannot begin a new parameter of the login URL.
    if (!returnPath.empty()) location += "&redirect=" + http::queryEscape(returnPath);
    reply.failure("error_captcha_invalid", location);
    return;
  }
  // The username is trimmed, but the password is used exactly as typed, since spaces may belong to
  // it.
  const std::string username(utf8::trimmedCopy(form.get("username")));
  const std::string password = form.get("password");
  const std::string rememberValue = form.get("remember");
  const bool remember = rememberValue == "on" || rememberValue == "1";
  if (username.empty() || password.empty()) {
    reply.failure("error_login_failed", "/login?err=1");
    return;
  }

  Database& db = ctx.db();
  auto found = stores::readActiveUserByLogin(db, username);
  // An error here means the read failed. An unknown name is not an error: it arrives as an empty
  // optional and goes on to the throttled check.
  if (!found) return reply.failed("account lookup failed", found.error());
  const std::optional<stores::UserRecord>& account = *found;
  // An unknown name is throttled under the name as typed and checked against an empty hash, and a
  // wrong verdict gives the same reply as a wrong password, so the answer does not tell whether
  // the account exists.
  const PasswordCheck check{.account = account ? passwordAccountOfID(account->id) : passwordAccountNamed(username),
                            .address = clientKey(req)};
  auto verdict = checkPasswordThrottled(db, check, password, account ? account->passwordHash : "",
                                        std::chrono::system_clock::now());
  if (!verdict) return reply.failed("password throttle", verdict.error());
  if (*verdict == PasswordVerdict::Throttled) {
    reply.failure("error_login_throttled", "/login?err=throttled");
    return;
  }
  if (*verdict == PasswordVerdict::Wrong) {
    reply.failure("error_login_failed", "/login?err=1");
    return;
  }

  // Account is dereferenced from here on, which relies on checkPasswordThrottled never accepting
  // the empty hash passed for a missing account. The session comes before the reply, so its
  // failure can still be answered.
  if (auto st = performLoginSession(req, res, db, config, account->id, account->username, remember); !st) {
    return reply.failed("session", st.error());
  }
  std::string target = returnPath;
  if (target.empty()) target = account->administrator() ? "/admin" : "/user";
  if (reply.ajax) {
    writeLoginJSON(res, true, "", target);
  } else {
    res.redirect(req, target, 302);
  }
}

}  // namespace vt::accounts
