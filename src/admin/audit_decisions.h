#pragma once
// Approving (publishing) or rejecting one pending item, shared by the single and the bulk action.
#include <cstdint>
#include <string_view>

#include "admin/audit_services.h"
#include "core/route/route_context.h"
#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "stores/items/item_record.h"

namespace vt::admin {

// Only a pending item moves. When the conditional update changed no row (another decision came
// first) the result is the bad-status error (a Conflict) and nothing is logged or scheduled; any
// other error is a failed statement.
Status adminApproveItem(const http::Request& req, const core::MemberContext& ctx, int64_t itemID,
                        const stores::ItemRecord& item, const AuditServices& services);
Status adminRejectItem(const http::Request& req, const core::MemberContext& ctx, int64_t itemID,
                       const stores::ItemRecord& item, std::string_view reason);

// The file whose indexing an approval kicks: the item's archive_file_id, else the file of its
// first download row that has one; 0 for none.
int64_t approvalArchiveFileID(db::SqlRunner& db, int64_t itemID, const stores::ItemRecord& item);

}  // namespace vt::admin
