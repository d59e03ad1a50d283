#pragma once
// What the item administration needs from other areas: the object store that holds the files
// of a deleted item, and the archive indexing queue. The route table fills it in; tests pass
// their own.
#include <cstdint>
#include <functional>

#include "services/item_delete/item_delete.h"

namespace vt {

struct ItemAdminServices {
  // Deletes the keys from the configured store; succeeds with nothing done without storage settings.
  ObjectKeyPurge purgeObjects;
  // Puts the archive file in line for indexing.
  std::function<void(int64_t fileID)> enqueueArchiveIndex;
};

}  // namespace vt
