#pragma once
// The link state of a user for pages and scripts, and unlinking.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/session/request_context.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/http/handler.h"

namespace vt::accounts {

// {linked, provider, ready} under config, the link looked up on db (none: not linked); a failed
// lookup is an error.
Result<Map> oauthStatusForUser(SqlRunner* db, const Config& config, int64_t userID);
// The translated message of a link error code; unknown codes read as a general failure.
std::string oauthLinkErrMessage(std::string_view code);
// OAuthReady, OAuthLinked and OAuthProvider under the request's configuration and, from its
// query, OAuthBindOk and OAuthErrMsg; a failed link lookup is returned.
[[nodiscard]] Status fillOAuthBindPageData(Map& data, const http::Request& req, const RequestContext& ctx,
                                           int64_t userID);
// The same for the back office's settings screen, from the request's context (none: nothing is
// added); a failed link lookup is logged and shown as not linked.
void attachOAuthBindPageData(Map* data, int64_t userID, const http::Request* req);

// GET /api/user/oauth/status and POST /api/user/oauth/unlink.
void HandleAPIUserOAuthStatus(http::Request& req, http::Response& res);
void HandleAPIUserOAuthUnlink(http::Request& req, http::Response& res);

}  // namespace vt::accounts
