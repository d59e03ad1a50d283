#pragma once
// The article audit of the back office: the list of articles by status, the review page of one
// article with its rendered body and tags, and the approve and reject actions on it.
#include <cstdint>
#include <string_view>

#include "admin/article_decisions.h"
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

inline constexpr int64_t kArticleAdminPageSize = 30;

// The status filter defaults to pending, "-1" shows every status.
void adminArticleAuditList(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// The article `id` names, in any status; its form posts to adminArticleAuditDecide.
void adminArticleAuditDetail(http::Request& req, http::Response& res, const core::MemberContext& ctx,
                             std::string_view id);
// Approves or rejects the article and always redirects.
void adminArticleAuditDecide(http::Request& req, http::Response& res, const core::MemberContext& ctx,
                             std::string_view id, const ArticleAuditServices& services);

}  // namespace vt::admin
