#pragma once
// Item uploads that were never finished or never used: rows left "pending" (the browser never
// completed) and finished ones never bound to an item. After a grace period the sweep removes
// their objects from the store and then their rows, so neither piles up.
#include <cstdint>

#include "db/database.h"

namespace vt {

// An upload still pending this long was abandoned; a presigned PUT is long expired by then.
inline constexpr int64_t kPendingUploadGraceSeconds = 24 * 3600;
// A finished item upload left unbound this long belongs to a form nobody sent.
inline constexpr int64_t kUnboundUploadGraceSeconds = 7 * 24 * 3600;
// Rows looked at per run, so one run stays short.
inline constexpr int kUploadSweepBatch = 100;

// One run at time `now`: the number of rows removed. A row whose object the store would not
// remove stays for the next run; so does every row when storage is not configured.
Result<int> sweepStaleUploads(Database& db, int64_t now);

// Runs the sweep, and the sweep of leftover objects, shortly after start and then every hour, on a
// thread of its own.
void StartStaleUploadSweep();

}  // namespace vt
