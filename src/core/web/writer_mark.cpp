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

namespace {

struct MarkCookie {
  std::string origin;
  uint64_t seq = 0;
};

// "<origin>-<number>", as the middleware sets it.
std::optional<MarkCookie> markCookieOf(const http::Request& req) {
  std::optional<std::string> mark = req.cookie(kWriterMarkCookie);
  if (!mark) return std::nullopt;
  const std::size_t dash = mark->rfind('-');
  if (dash == std::string::npos || dash == 0 || dash > 64) return std::nullopt;
  uint64_t seq = 0;
  const char* from = mark->data() + dash + 1;
  const char* to = mark->data() + mark->size();
  auto [end, ec] = std::from_chars(from, to, seq);
  if (ec != std::errc() || end != to || from == to) return std::nullopt;
  return MarkCookie{mark->substr(0, dash), seq};
}

}  // namespace

std::optional<uint64_t> writerMarkOf(const http::Request& req, const db::ChangeLog& changes) {
  std::optional<MarkCookie> mark = markCookieOf(req);
  if (!mark) return 0;
  if (mark->origin == changes.origin()) return mark->seq;
  return changes.passedMark(mark->origin, mark->seq);
}

uint64_t awaitWriterMark(const http::Request& req, db::ChangeLog& changes) {
  std::optional<MarkCookie> mark = markCookieOf(req);
  if (!mark) return 0;
  if (mark->origin == changes.origin()) return mark->seq;
  return changes.awaitMark(mark->origin, mark->seq, kWriterMarkWait);
}

http::Handler writerMarkMiddleware(http::Handler next, std::shared_ptr<db::Database> db) {
  return [next = std::move(next), db = std::move(db)](http::Request& req, http::Response& res) {
    db::ChangeLog& changes = db->changes();
    changes.beginRequest(std::max(awaitWriterMark(req, changes), raisedMark));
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
