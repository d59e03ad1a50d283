#pragma once
// Saving the item form: the item row, its categories, databases, tags, screenshots and download
// rows and the binding of its uploaded files in one transaction, then the archives queued.
#include <cstdint>
#include <string>
#include <vector>

#include "core/route/route_context.h"
#include "db/database.h"
#include "db/transaction.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::accounts {

// POST /user/submit after the item.submit right was checked.
void postSubmitForm(const http::Request& req, http::Response& res, const core::MemberContext& ctx);

// The item's tag relations and its own tag rows replaced; tags new to the registry are created
// on `registry`, outside the transaction.
Status replaceItemTagsTx(db::Transaction& tx, db::SqlRunner& registry, int64_t itemID,
                         const std::vector<std::string>& tags, const std::vector<std::string>& keys);

}  // namespace vt::accounts
