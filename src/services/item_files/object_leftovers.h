#pragma once
// Stored objects no row names any more: those the store failed to delete right after the commit
// of their rows' deletion (a back-office item deletion), and the keys uploads were sent to before
// the completion kept them under keys of their own. They are recorded, and the hourly upload sweep
// asks the store again until it deletes them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "db/database.h"
#include "platform/base/error.h"

namespace vt::services {

// Leftovers taken per sweep run, so one run stays short.
inline constexpr int kLeftoverSweepBatch = 100;
// A key is left alone this long after it was recorded: an upload's presigned URL (at most 300
// seconds) may still write it, and then the later delete takes what it wrote.
inline constexpr int64_t kLeftoverQuietSeconds = 600;

// Records the keys as left in the bucket of the storage settings (the configuration's, overridden
// by the site settings), with the store's error. Without storage settings nothing was sent to a
// store and nothing is recorded.
Status recordObjectLeftovers(db::SqlRunner& db, const core::Config* config, const std::vector<std::string>& keys,
                             std::string_view error, int64_t now);

// One run at time `now`: deletes up to kLeftoverSweepBatch objects recorded at least
// kLeftoverQuietSeconds ago from the store (a missing object counts as deleted) and forgets them; a key the store still
// refuses stays, with its attempt counted. Without storage settings nothing is done. The number forgotten.
Result<int> sweepObjectLeftovers(db::Database& db, const core::Config* config, int64_t now);

}  // namespace vt::services
