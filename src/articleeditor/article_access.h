#pragma once
// Who may write articles: a signed-in user whose group holds a permission.
#include <optional>
#include <string_view>

#include "core/session/request_context.h"
#include "platform/http/response.h"

namespace vt::articleeditor {

inline constexpr std::string_view kPermArticleSubmit = "article.submit";
inline constexpr std::string_view kPermArticleDeleteOwn = "article.delete_own";

// The request's user, or none after answering JSON: 401 please_login, 500 "db", 403
// error_invalid_request.
std::optional<core::SessionUser> requireArticleSubmitUser(const core::RequestContext& context, http::Response& res);

}  // namespace vt::articleeditor
