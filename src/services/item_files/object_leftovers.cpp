/*
 * Keeps database records of stored objects that still have to be deleted, and works through them.
 * A record is dropped only after the store reports its object deleted, or when its key cleans to
 * nothing, so a failure in between leaves a row to retry from. One removal can be recorded and
 * then carried out by its id, while the sweep takes a batch of older records and handles them one
 * by one.
 */
#include "services/item_files/object_leftovers.h"

#include <chrono>

#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/outside_calls/outside_calls.h"
#include "services/storage/r2_object_store.h"
#include "services/storage/r2_settings.h"
#include "stores/storage_leftovers/storage_leftovers.h"

namespace vt::services {

using namespace db;
using namespace vt::core;
using namespace vt::net;

namespace {

// The whole run, all keys together: a store that hangs costs one run this much at most.
constexpr auto kSweepTimeout = std::chrono::seconds(120);

}  // namespace

Status recordObjectLeftovers(SqlRunner& db, const Config* config, const std::vector<std::string>& keys,
                             std::string_view error, int64_t now) {
  std::optional<R2Config> r2 = effectiveR2Config(db, config);
  // Without an effective store configuration there is no bucket to file the keys under, so nothing
  // is written and the call still succeeds.
  if (!r2) return {};
  return stores::recordStorageLeftovers(db, r2->bucket, keys, error, now);
}

Result<RecordedRemoval> recordObjectRemoval(SqlRunner& tx, std::string bucket, std::string key, int64_t now) {
  // The row must be written before the strings are moved into the result, which carries what
  // removeRecordedObject needs later: the row's id, bucket and key.
  auto id = stores::recordStorageLeftover(tx, bucket, key, now);
  if (!id) return std::unexpected(id.error());
  return RecordedRemoval{*id, std::move(bucket), std::move(key)};
}

Status removeRecordedObject(SqlRunner& db, const CallContext& call, const s3::S3Client& client,
                            const RecordedRemoval& removal, int64_t now) {
  Status removed = R2DeleteObjectKeys(call, client, removal.bucket, {removal.key});
  if (!removed) {
    // The record stays whatever becomes of this note.
    if (auto noted = stores::noteStorageLeftoverFailure(db, removal.leftoverID, removed.error().message, now); !noted) {
      logf("[leftovers] id=%lld failure not noted: %s", static_cast<long long>(removal.leftoverID),
           noted.error().message.c_str());
    }
    // The caller gets the store's failure, even when noting it failed as well; that second error
    // is only logged.
    return removed;
  }
  // Runs last: if this fails, the object is gone but its record remains, and the error is
  // returned.
  auto forgotten = stores::deleteStorageLeftover(db, removal.leftoverID);
  if (!forgotten) return std::unexpected(forgotten.error());
  return {};
}

Result<int> sweepObjectLeftovers(Database& db, OutsideCallPlaces& places, const Config* config, int64_t now) {
  // The cutoff lies kLeftoverQuietSeconds before now, and the batch size bounds the work of one
  // run.
  auto leftovers = stores::listStorageLeftovers(db, kLeftoverSweepBatch, now - kLeftoverQuietSeconds);
  if (!leftovers) return std::unexpected(leftovers.error());
  if (leftovers->empty()) return 0;
  std::optional<R2Config> r2 = effectiveR2Config(db, config);
  // The records stay in place for a run that has a store configuration.
  if (!r2) return 0;
  // One client serves the whole batch, so a record naming another bucket is still reached through
  // the current endpoint and credentials.
  auto client = NewR2S3APIClient(r2->endpoint, r2->region, r2->accessKeyID, r2->secretAccessKey);
  if (!client) return std::unexpected(client.error());

  // Made once, before the loop, because a context per key would start the time allowance afresh
  // for each one.
  auto ctx = places.ownThreadCall(OutsideService::ObjectStore, "leftover sweep", kSweepTimeout);
  if (!ctx) return std::unexpected(ctx.error());
  int forgotten = 0;
  for (const stores::StorageLeftover& leftover : *leftovers) {
    std::string bucket = utf8::trimmedCopy(leftover.bucket);
    // A record with a blank bucket falls back to the configured one.
    if (bucket.empty()) bucket = r2->bucket;
    const std::string key = SanitizeR2ObjectKey(leftover.objectKey);
    // A key that cleans to nothing names no object, so the store is not called and the row is
    // simply deleted; otherwise it would stay in the list with nothing to remove.
    if (!key.empty()) {
      if (Status gone = R2DeleteObjectKeys(*ctx, **client, bucket, {key}); !gone) {
        logf("[leftover sweep] id=%lld key=%s err=%s", static_cast<long long>(leftover.id), key.c_str(),
             gone.error().message.c_str());
        if (auto noted = stores::noteStorageLeftoverFailure(db, leftover.id, gone.error().message, now); !noted) {
          // Unlike a store failure, a database failure ends the sweep; the error replaces the
          // count, though rows deleted earlier were already handled.
          return std::unexpected(noted.error());
        }
        // One object's failure keeps its record and does not hold up the rest of the batch.
        continue;
      }
    }
    auto deleted = stores::deleteStorageLeftover(db, leftover.id);
    if (!deleted) return std::unexpected(deleted.error());
    forgotten += static_cast<int>(*deleted);
  }
  return forgotten;
}

}  // namespace vt::services
