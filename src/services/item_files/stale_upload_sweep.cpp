/*
 * Clears abandoned uploads in two steps, the database row first and the stored object second, with
 * a recorded removal linking them. sweepStaleUploads takes one batch of rows and gives each its
 * own transaction, so a failure late in the batch leaves the earlier removals standing.
 * StartStaleUploadSweep repeats that on a thread and follows each run with the sweep of leftovers,
 * which picks up objects whose deletion failed here.
 */
#include "services/item_files/stale_upload_sweep.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <stop_token>
#include <thread>

#include "db/convert.h"
#include "db/transaction.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/item_files/object_leftovers.h"
#include "services/outside_calls/outside_calls.h"
#include "services/storage/r2_object_store.h"
#include "services/storage/r2_settings.h"
#include "stores/items/stale_uploads.h"

namespace vt::services {

using namespace db;
using namespace vt::core;
using namespace vt::net;

namespace {

constexpr auto kFirstSweepDelay = std::chrono::minutes(1);
constexpr auto kSweepInterval = std::chrono::hours(1);
constexpr auto kObjectDeleteTimeout = std::chrono::seconds(15);

}  // namespace

Result<int> sweepStaleUploads(Database& db, OutsideCallPlaces& places, const Config* config, int64_t now) {
  // Two cutoffs from one clock reading: pending rows are stale after 24 hours, finished but
  // unbound ones after 7 days.
  const stores::StaleUploadCutoffs cutoffs{now - kPendingUploadGraceSeconds, now - kUnboundUploadGraceSeconds};
  auto rows = stores::staleUploads(db, cutoffs, kUploadSweepBatch);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return 0;
  std::optional<R2Config> r2 = effectiveR2Config(db, config);
  // The settings are read only once there are stale rows. Without them the run ends before a row
  // is touched, because the row is what still names the object.
  if (!r2) return 0;
  auto client = NewR2S3APIClient(r2->endpoint, r2->region, r2->accessKeyID, r2->secretAccessKey);
  if (!client) return std::unexpected(client.error());

  int removed = 0;
  for (const stores::StaleUpload& row : *rows) {
    const int64_t id = row.fileID;
    std::string bucket = utf8::trimmedCopy(row.bucket);
    // A row without a bucket of its own is taken to lie in the currently configured one.
    if (bucket.empty()) bucket = r2->bucket;
    std::string key = SanitizeR2ObjectKey(row.objectKey);
    // The row goes (unless it was bound meanwhile) with a record of its object, and the object
    // only after the commit: a row bound meanwhile keeps its object.
    bool deleted = false;
    std::optional<RecordedRemoval> recorded;
    Status done = withTransaction(db, [&](Transaction& tx) -> Status {
      // Starts each pass through this body without a record, so that one from a pass that did not
      // commit cannot lead to a delete in the store.
      recorded.reset();
      auto gone = stores::deleteStaleUpload(tx, id, cutoffs);
      if (!gone) return std::unexpected(gone.error());
      deleted = *gone;
      // Nothing is recorded when the row was kept, or when it has no usable key; in the latter
      // case the row still goes and still counts as removed.
      if (!deleted || key.empty()) return {};
      auto noted = recordObjectRemoval(tx, bucket, key, now);
      if (!noted) return std::unexpected(noted.error());
      recorded = std::move(*noted);
      return {};
    });
    if (!done) return std::unexpected(done.error());
    if (!deleted) continue;
    ++removed;
    if (!recorded) continue;
    auto call = places.ownThreadCall(OutsideService::ObjectStore, "upload sweep", kObjectDeleteTimeout);
    Status gone =
        call ? removeRecordedObject(db, *call, **client, *recorded, now) : Status(std::unexpected(call.error()));
    // A failure here is only logged and the loop goes on: the row is already gone and the
    // committed record keeps the object known.
    if (!gone) {
      logf("[upload sweep] file_id=%lld key=%s left to the leftover sweep: %s", static_cast<long long>(id), key.c_str(),
           gone.error().message.c_str());
    }
  }
  return removed;
}

std::jthread StartStaleUploadSweep(std::shared_ptr<Database> db, OutsideCallPlaces& places, ConfigSource config) {
  return std::jthread(
      [db = std::move(db), places = places.shared_from_this(), config = std::move(config)](std::stop_token stop) {
        std::mutex mu;
        std::condition_variable_any wake;
        std::unique_lock lock(mu);
        for (auto wait = std::chrono::duration_cast<std::chrono::seconds>(kFirstSweepDelay);;
             wait = std::chrono::duration_cast<std::chrono::seconds>(kSweepInterval)) {
          // The predicate stays false, so the wait ends only by timeout or by a stop request; the
          // next line tells the two apart. The mutex protects no data, it is there because the
          // wait needs a lock.
          wake.wait_for(lock, stop, wait, [] { return false; });
          if (stop.stop_requested()) return;
          const int64_t now = static_cast<int64_t>(std::time(nullptr));
          // Held for the whole run, so the configuration behind the raw pointer stays alive even
          // if a newer one is published meanwhile.
          const std::shared_ptr<const Config> current = config ? config() : nullptr;
          auto swept = sweepStaleUploads(*db, *places, current.get(), now);
          if (!swept) {
            logf("[upload sweep] %s", swept.error().message.c_str());
          } else if (*swept > 0) {
            logf("[upload sweep] removed %d stale uploads", *swept);
          }
          // Runs even if the sweep above failed. It gets the same time, so an object recorded a
          // moment ago is still within its quiet period and waits for a later run.
          auto leftovers = sweepObjectLeftovers(*db, *places, current.get(), now);
          if (!leftovers) {
            logf("[leftover sweep] %s", leftovers.error().message.c_str());
          } else if (*leftovers > 0) {
            logf("[leftover sweep] deleted %d leftover objects", *leftovers);
          }
        }
      });
}

}  // namespace vt::services
