#pragma once
// Who may write articles: a member whose group holds a right.
#include <string_view>

#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::articleeditor {

inline constexpr std::string_view kPermArticleSubmit = "article.submit";
inline constexpr std::string_view kPermArticleDeleteOwn = "article.delete_own";

// Whether the member's group holds `right`; when not, answers JSON 403 error_invalid_request (a
// failed lookup: the error) and returns false.
bool admitArticleRight(const http::Request& req, http::Response& res, const core::MemberContext& ctx,
                       std::string_view right);

}  // namespace vt::articleeditor
