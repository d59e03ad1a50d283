#pragma once
// Item uploads that were never finished or never used: rows left "pending" (the browser never
// completed) and finished ones never bound to an item. After a grace period the sweep removes
// their rows and then their objects from the store, so neither piles up.
#include <cstdint>
#include <memory>
#include <thread>

#include "core/config/config_store.h"
#include "db/database.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::services {

// An upload still pending this long was abandoned; a presigned PUT is long expired by then.
inline constexpr int64_t kPendingUploadGraceSeconds = 24 * 3600;
// A finished item upload left unbound this long belongs to a form nobody sent.
inline constexpr int64_t kUnboundUploadGraceSeconds = 7 * 24 * 3600;
// Rows looked at per run, so one run stays short.
inline constexpr int kUploadSweepBatch = 100;

// One run at time `now`: the number of rows removed, their objects removed on places of `places`.
// An object the store would not remove is left to the leftover sweep (object_leftovers.h); every
// row stays when storage is not configured.
Result<int> sweepStaleUploads(db::Database& db, OutsideCallPlaces& places, const core::Config* config, int64_t now);

// Runs the sweep, and the sweep of leftover objects, on db with the configuration current at each
// run, shortly after start and then every hour, on the returned thread (which keeps `places`);
// destroying it stops the sweeps (a run in progress finishes first).
std::jthread StartStaleUploadSweep(std::shared_ptr<db::Database> db, OutsideCallPlaces& places,
                                   core::ConfigSource config);

}  // namespace vt::services
