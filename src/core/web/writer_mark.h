#pragma once
// A writer sees its own writes: a request that committed a change tells its client, in a
// short-lived cookie, the process and the number of its last change, and the client's next
// requests carry it back, so the values that change renewed are never served to them from before
// it, also while other requests are still being served the previous values (see
// db/kept/kept_reads.h). A request to another process of the site first waits (at most
// kWriterMarkWait) until that process's change feed has read the change.
//
// The mark is a hint, never a hold. It is signed (signed_writer_mark.h): one the client made or
// altered, and the unsigned form of before, count as no mark at all. A request waits only for a
// process its feed has listed and a change it has not yet passed, never again for a mark that
// timed out, and off the workers (mark_holds.h); a request that was not held (one past the bound)
// sees every change this process knows of, as after a timeout.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/web/mark_holds.h"
#include "core/web/signed_writer_mark.h"
#include "db/database.h"
#include "platform/http/handler.h"

namespace vt::core {

// Long enough for every value a write renewed to be read again.
inline constexpr int64_t kWriterMarkSeconds = 30;

// Wraps every request of a site process on db: marks the request's start in db's change log
// with the mark its client carries (writerMarkOf, the server having held the request until the
// feed passed it: MarkHolds), and sets the cookie, signed with the site's key, on the reply of a
// request that committed a change.
http::Handler writerMarkMiddleware(http::Handler next, std::shared_ptr<db::Database> db);

// While alive, the requests this thread runs see every change up to `seq`, as a writer's mark
// makes them: a reply kept for other visitors must not be built from a value a renewal was still
// replacing.
class RaisedWriterMark {
 public:
  explicit RaisedWriterMark(uint64_t seq);
  ~RaisedWriterMark();
  RaisedWriterMark(const RaisedWriterMark&) = delete;
  RaisedWriterMark& operator=(const RaisedWriterMark&) = delete;

 private:
  uint64_t previous_;
};

// The number of `changes` the request's writer mark asks it to see: the mark's own when this
// process set it, what db::ChangeLog::passedMark answers for another's, 0 without a signed mark;
// none while the feed may still pass another process's mark.
std::optional<uint64_t> writerMarkOf(const http::Request& req, const db::ChangeLog& changes);
}  // namespace vt::core
