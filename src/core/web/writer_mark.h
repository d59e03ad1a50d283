#pragma once
// A writer sees its own writes: a request that committed a change tells its client, in a
// short-lived cookie, the number of its last change, and the client's next requests carry it
// back, so the values that change renewed are never served to them from before it, also while
// other requests are still being served the previous values (see db/kept/kept_reads.h). The
// cookie holds no secret: a forged one only makes its own requests wait for fresh values.
#include <cstdint>
#include <memory>
#include <string_view>

#include "db/database.h"
#include "platform/http/handler.h"

namespace vt::core {

inline constexpr std::string_view kWriterMarkCookie = "vt_fresh";
// Long enough for every value a write renewed to be read again.
inline constexpr int64_t kWriterMarkSeconds = 30;

// Wraps every request of a site process on db: marks the request's start in db's change log
// with the mark its client carries (one set by this process), and sets the cookie on the reply
// of a request that committed a change.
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

// The number a writer mark names when this process set it (its origin matches); 0 otherwise.
uint64_t writerMarkOf(const http::Request& req, const db::ChangeLog& changes);

}  // namespace vt::core
