#include "accounts/oauth_status.h"

#include "accounts/account_rules.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/session/session_user.h"
#include "core/web/json_reply.h"
#include "platform/base/utf8.h"
#include "platform/base/log.h"
#include "stores/users/oauth_identities.h"

namespace vt {

Map oauthStatusForUser(int64_t userID) {
  auto config = currentConfig();
  const OAuth2Config* ready = config->OAuth2Ready();
  Map status{{"linked", false}, {"provider", ""}, {"ready", ready != nullptr}};
  if (!ready || userID <= 0) return status;
  const std::string provider = ready->ProviderOrDefault();
  status.insert_or_assign("provider", provider);
  if (std::shared_ptr<Database> db = GetDB()) {
    auto linked = stores::hasIdentity(*db, userID, provider);
    if (!linked) logf("[oauth] link lookup failed: %s", linked.error().message.c_str());
    status.insert_or_assign("linked", linked.value_or(false));
  }
  return status;
}

Result<int64_t> countUserOAuthLinks(int64_t userID) {
  std::shared_ptr<Database> db = GetDB();
  if (!db) return fail("db nil");
  return stores::countIdentities(*db, userID);
}

std::string oauthLinkErrMessage(std::string_view code) {
  code = utf8::trimSpace(code);
  if (code == "oauth_state") return T("oauth.err_state");
  if (code == "oauth_denied") return T("oauth.err_denied");
  if (code == "oauth_subject_taken") return T("oauth.err_subject_taken");
  if (code == "oauth_already_linked") return T("oauth.err_already_linked");
  if (code == "oauth_login_required") return T("oauth.err_login_required");
  return T("oauth.err_failed");
}

void attachOAuthBindPageData(Map* data, int64_t userID, const http::Request* req) {
  if (!data) return;
  Map status = oauthStatusForUser(userID);
  data->insert_or_assign("OAuthReady", status["ready"]);
  data->insert_or_assign("OAuthLinked", status["linked"]);
  data->insert_or_assign("OAuthProvider", status["provider"]);
  if (!req) return;
  if (req->query().get("oauth_link") == "1") data->insert_or_assign("OAuthBindOk", true);
  std::string err = req->query().get("oauth_err");
  if (!utf8::trimSpace(err).empty()) data->insert_or_assign("OAuthErrMsg", oauthLinkErrMessage(err));
}

void HandleAPIUserOAuthStatus(http::Request& req, http::Response& res) {
  if (req.method != "GET") {
    jsonMsg(res, 405, false, "method");
    return;
  }
  auto user = GetSessionUser(req);
  if (!user) {
    jsonMsg(res, 401, false, "unauthorized");
    return;
  }
  jsonPayload(res, true, oauthStatusForUser(user->ID));
}

void HandleAPIUserOAuthUnlink(http::Request& req, http::Response& res) {
  if (req.method != "POST") {
    jsonMsg(res, 405, false, "method");
    return;
  }
  auto user = GetSessionUser(req);
  if (!user) {
    jsonMsg(res, 401, false, "unauthorized");
    return;
  }
  auto config = currentConfig();
  const OAuth2Config* ready = config->OAuth2Ready();
  if (!ready) {
    jsonMsg(res, 400, false, T("oauth.err_failed"));
    return;
  }
  // With local sign-in off, the last link is the only way back into the account.
  if (DisableLocalLoginEffective(config->oauth2) && countUserOAuthLinks(user->ID).value_or(0) <= 1) {
    jsonMsg(res, 403, false, T("oauth.err_unlink_blocked"));
    return;
  }
  std::shared_ptr<Database> db = GetDB();
  if (!db) {
    jsonMsg(res, 503, false, T("oauth.err_failed"));
    return;
  }
  auto removed = stores::deleteIdentity(*db, user->ID, ready->ProviderOrDefault());
  if (!removed) {
    jsonMsg(res, 500, false, T("oauth.err_failed"));
    return;
  }
  writeJSON(res, 200, Value(Map{{"success", true}, {"message", T("oauth.unlink_ok")}, {"data", Map{{"linked", false}}}}));
}

}  // namespace vt
