#pragma once
// Who may write articles: a signed-in user whose group holds a permission.
#include <optional>
#include <string_view>

#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt {

inline constexpr std::string_view kPermArticleSubmit = "article.submit";
inline constexpr std::string_view kPermArticleDeleteOwn = "article.delete_own";

// The user, or none after answering JSON: 401 please_login, 500 "db", 403 error_invalid_request.
std::optional<SessionUser> requireArticleSubmitUser(http::Request& req, http::Response& res);

}  // namespace vt
