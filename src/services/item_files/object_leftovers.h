#pragma once
// Stored objects no row names any more: those the store failed to delete right after the commit
// of their rows' deletion (a back-office item deletion, a member's upload deletion, the sweep of
// stale uploads), and the keys uploads were sent to before the completion kept them under keys of
// their own. They are recorded, and the hourly upload sweep asks the store again until it deletes
// them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "db/database.h"
#include "platform/base/error.h"
#include "platform/net/call_context.h"
#include "platform/s3/s3_client.h"
#include "services/outside_calls/outside_calls.h"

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

// An object whose row a transaction deletes. The transaction records it among the leftovers, so
// the record commits with the deletion; the store is asked only after the commit, and the record
// goes once the object has. A removal that fails keeps the record for the sweep: no row ever
// names a removed object, and no object is left that nothing names.
struct RecordedRemoval {
  int64_t leftoverID = 0;
  std::string bucket;
  std::string key;
};
// In the transaction that deletes the row naming the object.
Result<RecordedRemoval> recordObjectRemoval(db::SqlRunner& tx, std::string bucket, std::string key, int64_t now);
// After that transaction committed: deletes the object, then its record; on a failure the record
// stays, with the error, and the failure is returned.
Status removeRecordedObject(db::SqlRunner& db, const net::CallContext& call, const s3::S3Client& client,
                            const RecordedRemoval& removal, int64_t now);

// One run at time `now`: deletes up to kLeftoverSweepBatch objects recorded at least
// kLeftoverQuietSeconds ago from the store (a missing object counts as deleted) and forgets them; a key the store still
// refuses stays, with its attempt counted. Without storage settings nothing is done. The store is
// asked on a place of `places`. The number forgotten.
Result<int> sweepObjectLeftovers(db::Database& db, OutsideCallPlaces& places, const core::Config* config, int64_t now);

}  // namespace vt::services
