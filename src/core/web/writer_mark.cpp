/*
 * Carries the number of a client's last write from one request to the next. Before the handler
 * runs, the larger of the cookie's mark and this thread's raised mark is given to the change log;
 * after it, a change the request committed is signed into a new cookie.
 */
#include "core/web/writer_mark.h"

#include <algorithm>
#include <string>

#include "core/web/signed_writer_mark.h"
#include "platform/base/log.h"

namespace vt::core {

namespace {
thread_local uint64_t raisedMark = 0;
}  // namespace

// Nesting never lowers the mark: 5 inside 9 stays 9. Each object restores what it found, so they
// must end in reverse order on the thread that made them.
RaisedWriterMark::RaisedWriterMark(uint64_t seq) : previous_(raisedMark) { raisedMark = std::max(raisedMark, seq); }
RaisedWriterMark::~RaisedWriterMark() { raisedMark = previous_; }

std::optional<uint64_t> writerMarkOf(const http::Request& req, const db::ChangeLog& changes) {
  std::optional<WriterMark> mark = signedWriterMarkOf(req);
  if (!mark) return 0;
  if (mark->origin == changes.origin()) return mark->seq;
  return changes.passedMark(mark->origin, mark->seq);
}

http::Handler writerMarkMiddleware(http::Handler next, std::shared_ptr<db::Database> db) {
  return [next = std::move(next), db = std::move(db)](http::Request& req, http::Response& res) {
    db::ChangeLog& changes = db->changes();
    // A mark not passed yet: the request was not held (past the bound), and sees what is known.
    const uint64_t writerMark = writerMarkOf(req, changes).value_or(changes.current());
    changes.beginRequest(std::max(writerMark, raisedMark));
    next(req, res);
    const uint64_t committed = changes.committedByThisRequest();
    // Without a commit no cookie is set, so the client's earlier mark stays.
    if (committed == 0) return;
    const WriterMarkSeal* seal = currentWriterMarkSeal();
    if (!seal) return;
    Result<std::string> mark = seal->sign(changes.origin(), committed);
    if (!logIfFailed(mark, "[writer mark] sign")) return;
    res.setCookie(http::Cookie{
        .name = std::string(kWriterMarkCookie), .value = *mark, .maxAge = kWriterMarkSeconds, .httpOnly = true});
  };
}

}  // namespace vt::core
