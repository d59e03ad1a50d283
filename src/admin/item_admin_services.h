#pragma once
// What the item administration needs from other areas: the object store that holds the files
// of a deleted item, the archive indexing queue, the submission form's tag handling and the AI
// refresh. The route table fills it in; tests pass their own.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/route/route_context.h"
#include "db/transaction.h"
#include "platform/http/request.h"
#include "platform/net/call_context.h"
#include "services/item_delete/item_delete.h"

namespace vt::admin {

struct ItemAdminServices {
  // Deletes the keys from the store the settings name, within the call; succeeds with nothing done
  // without storage settings.
  std::function<Status(const net::CallContext& call, db::SqlRunner& db, const core::Config* config,
                       const std::vector<std::string>& keys)>
      purgeObjects;
  // Puts the archive file in line for indexing.
  std::function<void(int64_t fileID)> enqueueArchiveIndex;
  // The item's tags as the tag field shows them.
  std::function<std::string(db::SqlRunner& db, int64_t itemID)> tagsCommaPrefill;
  // Replaces the item's tags inside the caller's transaction; tags new to the registry go on
  // `registry`, outside it.
  std::function<Status(db::Transaction& tx, db::SqlRunner& registry, int64_t itemID,
                       const std::vector<std::string>& names, const std::vector<std::string>& keys)>
      replaceItemTags;
  // Refreshes a published item's translations and embeddings in the background, on the request's
  // database.
  std::function<void(const core::RouteContext& ctx, int64_t itemID)> scheduleAIRefresh;
};

}  // namespace vt::admin
