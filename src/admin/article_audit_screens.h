#pragma once
// The article audit of the back office: the list of articles by status, the review page of one
// article with its rendered body and tags, and the approve and reject actions on it.
#include <cstdint>
#include <string_view>

#include "admin/article_decisions.h"
#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

inline constexpr int64_t kArticleAdminPageSize = 30;

// Any method lists; the status filter defaults to pending, "-1" shows every status.
void adminArticleAuditList(http::Response& res, const http::Request& req, const core::SessionUser& admin);
// GET shows the article in any status; POST approves or rejects it and always redirects.
void adminArticleAuditDetail(http::Response& res, const http::Request& req, const core::SessionUser& admin,
                             std::string_view id, const ArticleAuditServices& services);

}  // namespace vt::admin
