#include "accounts/oauth_status.h"

#include "accounts/account_rules.h"
#include "db/database.h"
#include "core/i18n/translate.h"
#include "core/session/request_context.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "platform/base/utf8.h"
#include "platform/base/log.h"
#include "stores/users/oauth_identities.h"

namespace vt::accounts {

Result<Map> oauthStatusForUser(SqlRunner* db, const Config& config, int64_t userID) {
  const OAuth2Config* ready = config.OAuth2Ready();
  Map status{{"linked", false}, {"provider", ""}, {"ready", ready != nullptr}};
  if (!ready || userID <= 0) return status;
  const std::string provider = ready->ProviderOrDefault();
  status.insert_or_assign("provider", provider);
  if (db) {
    auto linked = stores::hasIdentity(*db, userID, provider);
    if (!linked) return std::unexpected(linked.error());
    status.insert_or_assign("linked", *linked);
  }
  return status;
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

namespace {

void putOAuthBindValues(Map& data, Map status, const http::Request& req) {
  data.insert_or_assign("OAuthReady", status["ready"]);
  data.insert_or_assign("OAuthLinked", status["linked"]);
  data.insert_or_assign("OAuthProvider", status["provider"]);
  if (req.query().get("oauth_link") == "1") data.insert_or_assign("OAuthBindOk", true);
  std::string err = req.query().get("oauth_err");
  if (!utf8::trimSpace(err).empty()) data.insert_or_assign("OAuthErrMsg", oauthLinkErrMessage(err));
}

}  // namespace

Status fillOAuthBindPageData(Map& data, const http::Request& req, const RequestContext& ctx, int64_t userID) {
  Result<Map> status = oauthStatusForUser(ctx.db().get(), *configOf(ctx), userID);
  if (!status) return std::unexpected(status.error());
  putOAuthBindValues(data, std::move(*status), req);
  return {};
}

void attachOAuthBindPageData(Map* data, int64_t userID, const http::Request* req) {
  const RequestContext* ctx = req ? requestContext(*req) : nullptr;
  if (!data || !ctx) return;
  const std::shared_ptr<const Config> config = configOf(*ctx);
  Result<Map> status = oauthStatusForUser(ctx->db().get(), *config, userID);
  if (!status) {
    logf("[oauth] link lookup failed: %s", status.error().message.c_str());
    status = oauthStatusForUser(nullptr, *config, userID);  // without a database: not linked
  }
  putOAuthBindValues(*data, status.value_or(Map{}), *req);
}

void HandleAPIUserOAuthStatus(http::Request& req, http::Response& res) {
  if (req.method != "GET") {
    jsonMsg(res, 405, false, "method");
    return;
  }
  const RequestContext* ctx = requireRequestContext(req, res);
  if (!ctx) return;
  const std::optional<SessionUser>& user = ctx->user();
  if (!user) {
    jsonMsg(res, 401, false, "unauthorized");
    return;
  }
  Result<Map> status = oauthStatusForUser(ctx->db().get(), *configOf(*ctx), user->ID);
  if (!status) return respondError(req, res, status.error());
  jsonPayload(res, true, std::move(*status));
}

void HandleAPIUserOAuthUnlink(http::Request& req, http::Response& res) {
  if (req.method != "POST") {
    jsonMsg(res, 405, false, "method");
    return;
  }
  const RequestContext* ctx = requireRequestContext(req, res);
  if (!ctx) return;
  const std::optional<SessionUser>& user = ctx->user();
  if (!user) {
    jsonMsg(res, 401, false, "unauthorized");
    return;
  }
  auto config = configOf(*ctx);
  const OAuth2Config* ready = config->OAuth2Ready();
  if (!ready) {
    jsonMsg(res, 400, false, T("oauth.err_failed"));
    return;
  }
  const std::shared_ptr<Database>& db = ctx->db();
  if (!db) {
    jsonMsg(res, 503, false, T("oauth.err_failed"));
    return;
  }
  // With local sign-in off, the last link is the only way back into the account.
  if (DisableLocalLoginEffective(config->oauth2)) {
    auto links = stores::countIdentities(*db, user->ID);
    if (!links) return respondError(req, res, links.error());
    if (*links <= 1) {
      jsonMsg(res, 403, false, T("oauth.err_unlink_blocked"));
      return;
    }
  }
  auto removed = stores::deleteIdentity(*db, user->ID, ready->ProviderOrDefault());
  if (!removed) {
    jsonMsg(res, 500, false, T("oauth.err_failed"));
    return;
  }
  writeJSON(res, 200, Value(Map{{"success", true}, {"message", T("oauth.unlink_ok")}, {"data", Map{{"linked", false}}}}));
}

}  // namespace vt::accounts
