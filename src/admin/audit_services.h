#pragma once
// What the item audit needs from other areas of the site (the catalogue's download rows and
// file redirect, archive indexing, the AI refresh). The route table that knows every feature
// fills it in; tests pass their own.
#include <cstdint>
#include <functional>

#include "core/route/route_context.h"
#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "stores/items/item_record.h"

namespace vt::admin {

struct AuditServices {
  // Starts the background AI refresh of a published item, on the request's database.
  std::function<void(const core::RouteContext& ctx, int64_t itemID)> scheduleAIRefresh;
  // Puts an archive in line for indexing unless it is indexed or being indexed.
  std::function<void(db::SqlRunner& db, int64_t fileID)> kickArchiveIndex;
  // The item's download rows as the audit page shows them.
  std::function<List(db::SqlRunner& db, int64_t itemID, const stores::ItemRecord& item)> downloadViews;
  // The file is the item's archive and may be downloaded for the review.
  std::function<bool(db::SqlRunner& db, int64_t itemID, int64_t fileID, const stores::ItemRecord& item)>
      ownsArchiveFile;
  // Answers with a redirect to the stored file; false when it wrote nothing.
  std::function<bool(const http::Request& req, http::Response& res, const core::RouteContext& ctx, int64_t fileID)>
      redirectArchiveFile;
};

}  // namespace vt::admin
