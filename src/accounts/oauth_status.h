#pragma once
// The link state of a user for pages and scripts, and unlinking.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/http/handler.h"

namespace vt {

// {linked, provider, ready}
Map oauthStatusForUser(int64_t userID);
// Rows of the user for every provider; error "db nil" without a database.
Result<int64_t> countUserOAuthLinks(int64_t userID);
// The translated message of a link error code; unknown codes read as a general failure.
std::string oauthLinkErrMessage(std::string_view code);
// OAuthReady, OAuthLinked, OAuthProvider and, from the request's query, OAuthBindOk and
// OAuthErrMsg.
void attachOAuthBindPageData(Map* data, int64_t userID, const http::Request* req);

// GET /api/user/oauth/status and POST /api/user/oauth/unlink.
void HandleAPIUserOAuthStatus(http::Request& req, http::Response& res);
void HandleAPIUserOAuthUnlink(http::Request& req, http::Response& res);

}  // namespace vt
