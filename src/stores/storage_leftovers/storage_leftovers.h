#pragma once
// Objects the store still holds after the database rows that named them were deleted (the store
// failed when asked to delete them, or has not been asked yet), kept until they are deleted.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/error.h"

namespace vt::stores {

struct StorageLeftover {
  int64_t id = 0;
  std::string bucket;
  std::string objectKey;
  int64_t attempts = 0;
};

// One row per key, all in one statement; nothing for no keys.
[[nodiscard]] Status recordStorageLeftovers(db::SqlRunner& db, std::string_view bucket,
                                            const std::vector<std::string>& keys, std::string_view error, int64_t now);
// One row for a key the store is about to be asked to delete, with no attempt yet; its id.
[[nodiscard]] Result<int64_t> recordStorageLeftover(db::SqlRunner& db, std::string_view bucket, std::string_view key,
                                                    int64_t now);
// The oldest leftovers recorded before `recordedBefore` first.
[[nodiscard]] Result<std::vector<StorageLeftover>> listStorageLeftovers(db::SqlRunner& db, int64_t limit,
                                                                        int64_t recordedBefore);
[[nodiscard]] Result<int64_t> deleteStorageLeftover(db::SqlRunner& db, int64_t id);
// Counts one more failed attempt with its error.
[[nodiscard]] Result<int64_t> noteStorageLeftoverFailure(db::SqlRunner& db, int64_t id, std::string_view error,
                                                         int64_t now);

}  // namespace vt::stores
