#pragma once
// The link state of a user for pages and scripts, and unlinking.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/route/route_context.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/http/handler.h"

namespace vt::accounts {

struct OAuthLinkStatus {
  bool ready = false;    // single sign-on is configured
  bool linked = false;   // the user has an identity at the provider
  std::string provider;  // empty unless ready
};

// The link state under config, looked up on db; a failed lookup is an error.
[[nodiscard]] Result<OAuthLinkStatus> oauthStatusForUser(db::SqlRunner& db, const core::Config& config, int64_t userID);
// The translated message of a link error code; unknown codes read as a general failure.
std::string oauthLinkErrMessage(std::string_view code);

// The link fields of the security page and the settings screen.
struct OAuthBindView {
  OAuthLinkStatus status;
  bool bindOk = false;       // back from a link that worked
  std::string errorMessage;  // back from a link that failed; empty otherwise
};
// The state under the request's configuration and, from its query, the outcome of a link.
[[nodiscard]] Result<OAuthBindView> readOAuthBindView(const http::Request& req, db::SqlRunner& db,
                                                      const core::Config& config, int64_t userID);
// OAuthReady, OAuthLinked and OAuthProvider; OAuthBindOk and OAuthErrMsg only when there is one.
void putOAuthBindView(Map& data, const OAuthBindView& view);
// Both in one for the signed-in administrator, for the back office's settings screen (which
// `app` hands it to): a failed link lookup is an error, never a page saying "not linked".
[[nodiscard]] Status attachOAuthBindPageData(Map& data, const http::Request& req, const core::MemberContext& ctx);

// GET /api/user/oauth/status and POST /api/user/oauth/unlink.
void HandleAPIUserOAuthStatus(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void HandleAPIUserOAuthUnlink(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::accounts
