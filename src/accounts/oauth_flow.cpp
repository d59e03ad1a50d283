/*
 * Sends the browser to the identity provider and, when it returns, signs the user in or links the
 * provider account to the current user. The start puts a random state, the intent and the return
 * path in cookies. The callback checks the state against its cookie, trades the code for a token
 * and the token for claims, then finishes as login or link. Failures of the flow itself are
 * redirects carrying a short code, while an unavailable database gets an error reply. The cookies
 * are cleared before the code is spent, so another attempt after that begins at the start.
 */
#include "accounts/oauth_flow.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "accounts/oauth_accounts.h"
#include "accounts/oauth_provider.h"
#include "accounts/random_text.h"
#include "core/i18n/translate.h"
#include "core/session/absolute_url.h"
#include "core/session/login_session.h"
#include "core/view/error_reply.h"
#include "core/web/client_address.h"
#include "core/web/request_helpers.h"
#include "db/database.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "services/outside_calls/outside_calls.h"
#include "stores/users/user_reads.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::net;

namespace {

constexpr size_t kStateBytes = 24;
// The token and userinfo exchanges of one callback together.
constexpr auto kProviderCallsTimeout = std::chrono::seconds(20);

bool flowCookieSecure(const http::Request& req, const OAuth2Config& oauth) {
  return oauth.cookieSecure || requestIsHTTPS(req);
}

// Lax is needed because the provider sends the browser back by a cross-site top-level GET: a
// Strict cookie would be withheld and the state check would fail. HttpOnly keeps the values from
// page scripts.
void setFlowCookie(http::Response& res, std::string_view name, std::string value, int64_t maxAge, bool secure) {
  http::Cookie c;
  c.name = std::string(name);
  c.value = std::move(value);
  c.maxAge = maxAge;
  c.httpOnly = true;
  c.secure = secure;
  c.sameSite = http::SameSite::Lax;
  res.setCookie(c);
}

void setOAuthFlowCookies(const http::Request& req, http::Response& res, const OAuth2Config& oauth, std::string state,
                         std::string next, std::string_view intent) {
  const bool secure = flowCookieSecure(req, oauth);
  setFlowCookie(res, kOAuthStateCookie, std::move(state), kOAuthFlowSeconds, secure);
  setFlowCookie(res, kOAuthIntentCookie, std::string(intent.empty() ? "login" : intent), kOAuthFlowSeconds, secure);
  // An empty path still writes the cookie, so a return path left by an earlier unfinished flow
  // cannot steer this one.
  if (next.empty()) {
    setFlowCookie(res, kOAuthNextCookie, "", 0, secure);
  } else {
    setFlowCookie(res, kOAuthNextCookie, std::move(next), kOAuthFlowSeconds, secure);
  }
}

void clearOAuthFlowCookies(const http::Request& req, http::Response& res, const OAuth2Config& oauth) {
  const bool secure = flowCookieSecure(req, oauth);
  for (std::string_view name : {kOAuthStateCookie, kOAuthIntentCookie, kOAuthNextCookie}) {
    setFlowCookie(res, name, "", 0, secure);
  }
}

std::string cookieValue(const http::Request& req, std::string_view name) { return req.cookie(name).value_or(""); }

// Appends one query pair to a local path that may already carry a query.
std::string withQueryPair(std::string_view path, std::string_view pair) {
  return std::string(path) + (path.find('?') == std::string_view::npos ? "?" : "&") + std::string(pair);
}

void redirectLoginFailed(const http::Request& req, http::Response& res) {
  res.redirect(req, "/login?err=oauth_failed", 302);
}

// Where a link flow returns to: the safe oauth_next path, else the security page.
std::string oauthLinkReturnPath(const http::Request& req) {
  std::string next = safeRedirect(cookieValue(req, kOAuthNextCookie));
  return next.empty() ? "/user/security" : next;
}

// Carries what the finishing steps share and decides where a failure lands. It holds references,
// so it must not outlive the callback that builds it; returnPath is filled only for a link.
struct CallbackReply {
  http::Response& res;
  const http::Request& req;
  const RouteContext& ctx;
  bool link;
  std::string returnPath;

  // The same code lands in different places: a link goes back to its page, as in
  // /user/security?oauth_err=oauth_state, a login to /login?err=oauth_state.
  void failure(std::string_view code) const {
    const std::string target =
        link ? withQueryPair(returnPath, "oauth_err=" + http::queryEscape(code)) : "/login?err=" + std::string(code);
    res.redirect(req, target, 302);
  }
  // A failed statement is "oauth_failed", but for a database busy or out, which the mapper answers
  // (503, try again).
  void failed(std::string_view step, const Error& error) const {
    logf("[oauth] %.*s: %s", static_cast<int>(step.size()), step.data(), error.message.c_str());
    if (isDatabaseUnavailable(error)) return core::respondError(req, res, error);
    failure("oauth_failed");
  }
};

// A stored return path wins; without one, administrators go to /admin and others to /user. The
// session already exists when the role is read, so a failed lookup is only logged and leads to
// /user.
void finishLogin(const CallbackReply& reply, const Config& config, const OAuthClaims& claims, const std::string& next) {
  Database& db = reply.ctx.db();
  auto account = oauthFindOrCreateUser(db, config, claims, getClientIP(reply.req));
  if (!account) return reply.failed("user bind", account.error());
  if (auto st = performLoginSession(reply.req, reply.res, db, &config, account->id, account->username, true); !st) {
    return reply.failed("session", st.error());
  }
  if (!next.empty()) {
    reply.res.redirect(reply.req, next, 302);
    return;
  }
  auto stored = stores::readUserByID(db, account->id);
  if (!stored) logf("[oauth] role lookup failed: %s", stored.error().message.c_str());
  const bool administrator = stored && *stored && (*stored)->administrator();
  reply.res.redirect(reply.req, administrator ? "/admin" : "/user", 302);
}

// The viewer is checked again because the session may have ended while the browser was at the
// provider. An error from oauthLinkForUser goes through failed, a refusal code through failure.
void finishLink(const CallbackReply& reply, const Config& config, const OAuthClaims& claims, const std::string& next) {
  const std::optional<SessionUser>& user = reply.ctx.viewer();
  if (!user) {
    reply.res.redirect(reply.req, "/login?err=oauth_login_required", 302);
    return;
  }
  auto code = oauthLinkForUser(reply.ctx.db(), config, user->ID, claims);
  if (!code) return reply.failed("link", code.error());
  if (!code->empty()) return reply.failure(*code);
  reply.res.redirect(reply.req, withQueryPair(next.empty() ? reply.returnPath : next, "oauth_link=1"), 302);
}

}  // namespace

void startOAuthAuthorization(const http::Request& req, http::Response& res, const Config& config,
                             std::string_view intent) {
  const OAuth2Config* oauth = config.OAuth2Ready();
  auto state = randomURLToken(kStateBytes);
  if (!oauth || !state) {
    redirectLoginFailed(req, res);
    return;
  }
  std::string next = safeRedirect(utf8::trimmedCopy(req.query().get("redirect")));
  // A link started without a usable return path goes back to where it came from: the admin
  // settings if the Referer contains /admin/, else the security page.
  if (intent == "link" && next.empty()) {
    next = req.header("Referer").find("/admin/") != std::string::npos ? "/admin/config" : "/user/security";
  }
  // The same state goes into the cookie and into the provider's URL; the callback goes on only if
  // the two agree.
  setOAuthFlowCookies(req, res, *oauth, *state, next, intent);

  auto parsed = boost::urls::parse_uri(utf8::trimSpace(oauth->authorizeURL));
  if (!parsed || !parsed->has_scheme() || parsed->encoded_host().empty()) {
    redirectLoginFailed(req, res);
    return;
  }
  // Parameters already in the configured URL are the starting point and the flow's own are set on
  // top, so an address ending in ?prompt=login keeps its prompt.
  http::Values query = http::Values::parse(std::string_view(parsed->encoded_query()));
  query.set("response_type", "code");
  query.set("client_id", std::string(utf8::trimSpace(oauth->clientID)));
  query.set("redirect_uri", std::string(utf8::trimSpace(oauth->redirectURI)));
  query.set("scope", oauth->ScopesOrDefault());
  query.set("state", *state);
  boost::urls::url target(*parsed);
  target.set_encoded_query(query.encode());
  res.redirect(req, std::string(target.buffer()), 302);
}

void HandleOAuthStart(http::Request& req, http::Response& res, const RouteContext& ctx) {
  const Config& config = ctx.config();
  if (!config.OAuth2Ready()) {
    redirectLoginFailed(req, res);
    return;
  }
  const std::string intent = lowerAsciiTrimmed(req.query().get("intent")) == "link" ? "link" : "login";
  // Linking needs a signed-in user, so a visitor is sent to the login page with this start URL in
  // next, escaped so that its own query stays part of one value.
  if (intent == "link" && !ctx.viewer()) {
    res.redirect(req, "/login?err=oauth_login_required&next=" + http::queryEscape("/oauth/start?intent=link"), 302);
    return;
  }
  startOAuthAuthorization(req, res, config, intent);
}

// The order matters. A provider error is answered first, since such a reply brings no code to
// exchange. The state is checked before the outside call begins, so a callback that this browser
// did not start costs no provider request.
void HandleOAuthCallback(http::Request& req, http::Response& res, const RouteContext& ctx) {
  const Config* config = &ctx.config();
  const OAuth2Config* oauth = config->OAuth2Ready();
  if (!oauth) {
    redirectLoginFailed(req, res);
    return;
  }
  const bool link = utf8::trimmedCopy(cookieValue(req, kOAuthIntentCookie)) == "link";
  CallbackReply reply{res, req, ctx, link, link ? oauthLinkReturnPath(req) : ""};

  const http::Values& query = req.query();
  const std::string providerError = utf8::trimmedCopy(query.get("error"));
  if (!providerError.empty()) {
    clearOAuthFlowCookies(req, res, *oauth);
    reply.failure(providerError == "access_denied" ? "oauth_denied" : "oauth_failed");
    return;
  }
  const std::string state(utf8::trimmedCopy(query.get("state")));
  const std::string code(utf8::trimmedCopy(query.get("code")));
  const std::optional<std::string> expected = req.cookie(kOAuthStateCookie);
  // Clearing a flow writes an empty state cookie, so an empty one is refused just like a missing
  // one.
  if (state.empty() || code.empty() || !expected || expected->empty() || *expected != state) {
    clearOAuthFlowCookies(req, res, *oauth);
    reply.failure("oauth_state");
    return;
  }
  const std::string next = safeRedirect(cookieValue(req, kOAuthNextCookie));
  // Refused, the flow cookies stay, so that the browser's retry of this callback can still finish.
  std::optional<CallContext> call =
      beginOutsideCall(req, res, ctx, OutsideService::IdentityProvider, kProviderCallsTimeout);
  if (!call) return;
  // From here the flow is spent: an authorization code is meant for one use, so a failed exchange
  // needs a new start. The intent and return path were read from the request beforehand.
  clearOAuthFlowCookies(req, res, *oauth);

  auto token = oauthExchangeCode(*call, *oauth, code);
  if (!token) {
    logf("[oauth] token exchange: %s", token.error().message.c_str());
    reply.failure("oauth_failed");
    return;
  }
  auto claims = oauthFetchUserinfo(*call, *oauth, *token);
  // Both exchanges are over, so the call context is let go before the database work that follows.
  call.reset();
  if (!claims) {
    logf("[oauth] userinfo: %s", claims.error().message.c_str());
    reply.failure("oauth_failed");
    return;
  }
  if (link) {
    finishLink(reply, *config, *claims, next);
  } else {
    finishLogin(reply, *config, *claims, next);
  }
}

}  // namespace vt::accounts
