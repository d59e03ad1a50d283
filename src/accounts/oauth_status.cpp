/*
 * Reports whether a user's account is linked to the identity provider, for pages and for the JSON
 * API, and removes that link on request. The page path reads the status, adds the outcome that the
 * link flow left in the query, and copies both into the template data. The API handlers use the
 * same store and answer in JSON.
 */
#include "accounts/oauth_status.h"

#include "core/i18n/translate.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/database.h"
#include "platform/base/utf8.h"
#include "stores/users/oauth_identities.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::core;

Result<OAuthLinkStatus> oauthStatusForUser(SqlRunner& db, const Config& config, int64_t userID) {
  const OAuth2Config* ready = config.OAuth2Ready();
  OAuthLinkStatus status{.ready = ready != nullptr};
  // With no ready provider or no real user id there is nothing to look up, so the database is not
  // asked and the provider name is not filled in.
  if (!ready || userID <= 0) return status;
  status.provider = ready->ProviderOrDefault();
  auto linked = stores::hasIdentity(db, userID, status.provider);
  if (!linked) return std::unexpected(linked.error());
  status.linked = *linked;
  return status;
}

// The code comes from the page's query, so anyone can type one. Only known codes pick a message
// and anything else gets the general failure text, so the query's own words do not reach the page.
std::string oauthLinkErrMessage(std::string_view code) {
  code = utf8::trimSpace(code);
  if (code == "oauth_state") return T("oauth.err_state");
  if (code == "oauth_denied") return T("oauth.err_denied");
  if (code == "oauth_subject_taken") return T("oauth.err_subject_taken");
  if (code == "oauth_already_linked") return T("oauth.err_already_linked");
  if (code == "oauth_login_required") return T("oauth.err_login_required");
  return T("oauth.err_failed");
}

Result<OAuthBindView> readOAuthBindView(const http::Request& req, SqlRunner& db, const Config& config, int64_t userID) {
  auto status = oauthStatusForUser(db, config, userID);
  if (!status) return std::unexpected(status.error());
  // These two parameters are what the callback appends to its return path: oauth_link=1 after a
  // successful link, oauth_err with a code after a failure.
  OAuthBindView view{.status = std::move(*status), .bindOk = req.query().get("oauth_link") == "1"};
  const std::string err = req.query().get("oauth_err");
  if (!utf8::trimSpace(err).empty()) view.errorMessage = oauthLinkErrMessage(err);
  return view;
}

void putOAuthBindView(Map& data, const OAuthBindView& view) {
  data.insert_or_assign("OAuthReady", view.status.ready);
  data.insert_or_assign("OAuthLinked", view.status.linked);
  data.insert_or_assign("OAuthProvider", view.status.provider);
  // The outcome keys are added only when there is something to show, so a plain visit to the page
  // leaves them out of the data.
  if (view.bindOk) data.insert_or_assign("OAuthBindOk", true);
  if (!view.errorMessage.empty()) data.insert_or_assign("OAuthErrMsg", view.errorMessage);
}

// The view is read in full before anything is stored, so on an error the page data is unchanged.
Status attachOAuthBindPageData(Map& data, const http::Request& req, const MemberContext& ctx) {
  auto view = readOAuthBindView(req, ctx.db(), ctx.config(), ctx.user().ID);
  if (!view) return std::unexpected(view.error());
  putOAuthBindView(data, *view);
  return {};
}

void HandleAPIUserOAuthStatus(http::Request& req, http::Response& res, const MemberContext& ctx) {
  auto status = oauthStatusForUser(ctx.db(), ctx.config(), ctx.user().ID);
  if (!status) return respondError(req, res, status.error());
  jsonPayload(res, true, Map{{"linked", status->linked}, {"provider", status->provider}, {"ready", status->ready}});
}

void HandleAPIUserOAuthUnlink(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const Config& config = ctx.config();
  const OAuth2Config* ready = config.OAuth2Ready();
  if (!ready) {
    jsonMsg(res, 400, false, T("oauth.err_failed"));
    return;
  }
  Database& db = ctx.db();
  const int64_t userID = ctx.user().ID;
  // With local sign-in off, the last link is the only way back into the account.
  if (DisableLocalLoginEffective(config.oauth2)) {
    // The count is taken for the user, not for one provider: with one link the request is refused,
    // with two it goes ahead.
    auto links = stores::countIdentities(db, userID);
    if (!links) return respondError(req, res, links.error());
    if (*links <= 1) {
      jsonMsg(res, 403, false, T("oauth.err_unlink_blocked"));
      return;
    }
  }
  // Only the link to the currently configured provider is removed; the user's links under other
  // provider names are not touched.
  auto removed = stores::deleteIdentity(db, userID, ready->ProviderOrDefault());
  if (!removed) return respondError(req, res, removed.error());
  writeJSON(res, 200,
            Value(Map{{"success", true}, {"message", T("oauth.unlink_ok")}, {"data", Map{{"linked", false}}}}));
}

}  // namespace vt::accounts
