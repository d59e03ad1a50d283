#pragma once
// The item audit of the back office: the queue of submitted items, the review page of one item
// with its approve and reject actions, the bulk action and the download of a submitted archive.
#include <string_view>

#include "admin/audit_services.h"
#include "core/route/route_context.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::admin {

inline constexpr int kAuditPageSize = 30;
inline constexpr std::size_t kRejectReasonMaxBytes = 500;

// The queue; its form posts the bulk action to adminAuditBulk.
void adminAuditList(http::Request& req, http::Response& res, const core::MemberContext& ctx);
void adminAuditBulk(http::Request& req, http::Response& res, const core::MemberContext& ctx,
                    const AuditServices& services);
// The item `id` names; its form posts approve or reject to adminAuditDecide.
void adminAuditDetail(http::Request& req, http::Response& res, const core::MemberContext& ctx, std::string_view id,
                      const AuditServices& services);
void adminAuditDecide(http::Request& req, http::Response& res, const core::MemberContext& ctx, std::string_view id,
                      const AuditServices& services);
void adminAuditArchiveDownload(http::Request& req, http::Response& res, const core::MemberContext& ctx,
                               std::string_view id, const AuditServices& services);

}  // namespace vt::admin
