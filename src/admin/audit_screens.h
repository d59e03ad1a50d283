#pragma once
// The item audit of the back office: the queue of submitted items, the review page of one item
// with its approve and reject actions, the bulk action and the download of a submitted archive.
#include <string_view>

#include "admin/audit_services.h"
#include "core/session/session_user.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

inline constexpr int kAuditPageSize = 30;
inline constexpr std::size_t kRejectReasonMaxBytes = 500;

// GET lists the queue; POST runs the bulk action.
void adminAuditList(http::Response& res, const http::Request& req, const core::SessionUser& admin,
                    const AuditServices& services);
void adminAuditBulk(http::Response& res, const http::Request& req, const core::SessionUser& admin,
                    const AuditServices& services);
// GET shows the item; POST approves or rejects it.
void adminAuditDetail(http::Response& res, const http::Request& req, const core::SessionUser& admin,
                      std::string_view id, const AuditServices& services);
void adminAuditArchiveDownload(http::Response& res, const http::Request& req, const core::SessionUser& admin,
                               std::string_view id, const AuditServices& services);

}  // namespace vt::admin
