#pragma once
// POST /user/item/delete: a member deletes their own pending or rejected item. The uploaded
// files stay stored as the member's unattached uploads.
#include "core/route/route_context.h"
#include "platform/http/handler.h"

namespace vt::usercenter {

// Form value `id`: the item's public reference or numeric id. Answers with a redirect to the
// item list: `deleted=1` on success, `err=del` when the status forbids it or the database
// failed, no flag when the item is not the member's (or does not exist). A group without the
// item.delete_own right is refused (403); a rights lookup that fails is the error reply.
void HandleUserItemDelete(http::Request& req, http::Response& res, const core::MemberContext& ctx);

}  // namespace vt::usercenter
