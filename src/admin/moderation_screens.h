#pragma once
// The back-office moderation of item comments, article comments, item reports and orders: each screen lists its
// rows 30 a page with a status filter and changes one row per POST. A change that finds no row,
// or finds the row already as asked, says so instead of reporting it saved.
#include <cstdint>
#include <string>
#include <vector>

#include "core/route/route_context.h"
#include "db/database.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

inline constexpr int64_t kModerationPageSize = 30;
inline constexpr std::size_t kReportNoteMaxBytes = 480;
inline constexpr std::size_t kOrderRemarkMaxBytes = 500;

// Each list's forms post to its actions screen.
void adminComments(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminCommentActions(http::Request& req, http::Response& res, const core::MemberContext& ctx);
// Article comments, which have no spam flag: approve (status 1), hide (3), delete in bulk.
void adminArticleComments(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminArticleCommentActions(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminReports(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminReportActions(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminOrders(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminOrderActions(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::admin
