#pragma once
// The back-office moderation of item comments, article comments, item reports and orders: each screen lists its
// rows 30 a page with a status filter and changes one row per POST. A change that finds no row,
// or finds the row already as asked, says so instead of reporting it saved.
#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

inline constexpr int64_t kModerationPageSize = 30;
inline constexpr std::size_t kReportNoteMaxBytes = 480;
inline constexpr std::size_t kOrderRemarkMaxBytes = 500;

void adminComments(http::Response& res, const http::Request& req, const core::SessionUser& admin);
// Article comments, which have no spam flag: approve (status 1), hide (3), delete in bulk.
void adminArticleComments(http::Response& res, const http::Request& req, const core::SessionUser& admin);
void adminReports(http::Response& res, const http::Request& req, const core::SessionUser& admin);
void adminOrders(http::Response& res, const http::Request& req, const core::SessionUser& admin);

}  // namespace vt::admin
