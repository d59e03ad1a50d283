#include "core/web/writer_mark.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace vt::core {

namespace {
thread_local uint64_t raisedMark = 0;
}  // namespace

RaisedWriterMark::RaisedWriterMark(uint64_t seq) : previous_(raisedMark) { raisedMark = std::max(raisedMark, seq); }
RaisedWriterMark::~RaisedWriterMark() { raisedMark = previous_; }

uint64_t writerMarkOf(const http::Request& req, const db::ChangeLog& changes) {
  std::optional<std::string> mark = req.cookie(kWriterMarkCookie);
  if (!mark) return 0;
  const std::string& origin = changes.origin();
  if (mark->size() <= origin.size() + 1 || !mark->starts_with(origin) || (*mark)[origin.size()] != '-') return 0;
  uint64_t seq = 0;
  const char* from = mark->data() + origin.size() + 1;
  const char* to = mark->data() + mark->size();
  auto [end, ec] = std::from_chars(from, to, seq);
  return ec == std::errc() && end == to ? seq : 0;
}

http::Handler writerMarkMiddleware(http::Handler next, std::shared_ptr<db::Database> db) {
  return [next = std::move(next), db = std::move(db)](http::Request& req, http::Response& res) {
    db::ChangeLog& changes = db->changes();
    changes.beginRequest(std::max(writerMarkOf(req, changes), raisedMark));
    next(req, res);
    if (const uint64_t committed = changes.committedByThisRequest(); committed > 0) {
      res.setCookie(http::Cookie{.name = std::string(kWriterMarkCookie),
                                 .value = changes.origin() + '-' + std::to_string(committed),
                                 .maxAge = kWriterMarkSeconds,
                                 .httpOnly = true});
    }
  };
}

}  // namespace vt::core
