#pragma once
// A writer sees its own writes: a request that committed a change tells its client, in a
// short-lived cookie, the process and the number of its last change, and the client's next
// requests carry it back, so the values that change renewed are never served to them from before
// it, also while other requests are still being served the previous values (see
// db/kept/kept_reads.h). A request to another process of the site first waits (at most
// kWriterMarkWait) until that process's change feed has read the change. The cookie holds no
// secret: a forged one only makes its own requests wait for fresh values.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "db/database.h"
#include "platform/http/handler.h"

namespace vt::core {

inline constexpr std::string_view kWriterMarkCookie = "vt_fresh";
// Long enough for every value a write renewed to be read again.
inline constexpr int64_t kWriterMarkSeconds = 30;
// How long a request waits for its process to read another process's marked change (a few rounds
// of the change feed, which reads at once while a request waits).
inline constexpr std::chrono::milliseconds kWriterMarkWait{1000};

// Wraps every request of a site process on db: marks the request's start in db's change log
// with the mark its client carries (awaitWriterMark), and sets the cookie on the reply of a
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
// process set it, the one this process recorded another's marked change by once its feed passed
// it, 0 without a mark; none while the feed has not passed another process's mark.
std::optional<uint64_t> writerMarkOf(const http::Request& req, const db::ChangeLog& changes);
// The same, waiting at most kWriterMarkWait for the feed to pass another process's mark (past
// that: every change this process knows of).
uint64_t awaitWriterMark(const http::Request& req, db::ChangeLog& changes);

}  // namespace vt::core
