#include "core/web/writer_mark.h"

#include <algorithm>
#include <string>

#include "core/web/client_address.h"
#include "core/web/signed_writer_mark.h"
#include "platform/base/log.h"

namespace vt::core {

namespace {
thread_local uint64_t raisedMark = 0;
}  // namespace

RaisedWriterMark::RaisedWriterMark(uint64_t seq) : previous_(raisedMark) { raisedMark = std::max(raisedMark, seq); }
RaisedWriterMark::~RaisedWriterMark() { raisedMark = previous_; }

namespace {

// The mark the request carries, when a process of this site signed it.
std::optional<WriterMark> signedMarkOf(const http::Request& req) {
  std::optional<std::string> value = req.cookie(kWriterMarkCookie);
  if (!value) return std::nullopt;
  const WriterMarkSeal* seal = currentWriterMarkSeal();
  if (!seal) return std::nullopt;
  return seal->open(*value);
}

}  // namespace

std::optional<uint64_t> writerMarkOf(const http::Request& req, const db::ChangeLog& changes) {
  std::optional<WriterMark> mark = signedMarkOf(req);
  if (!mark) return 0;
  if (mark->origin == changes.origin()) return mark->seq;
  return changes.passedMark(mark->origin, mark->seq);
}

uint64_t awaitWriterMark(const http::Request& req, db::ChangeLog& changes, MarkWaitPlaces& places,
                         std::chrono::milliseconds wait) {
  std::optional<WriterMark> mark = signedMarkOf(req);
  if (!mark) return 0;
  if (mark->origin == changes.origin()) return mark->seq;
  if (std::optional<uint64_t> passed = changes.passedMark(mark->origin, mark->seq)) return *passed;
  MarkWaitPlaces::Place place = places.take(clientKey(req));
  if (!place) return changes.current();
  return changes.awaitMark(mark->origin, mark->seq, wait);
}

http::Handler writerMarkMiddleware(http::Handler next, std::shared_ptr<db::Database> db) {
  return [next = std::move(next), db = std::move(db), places = std::make_shared<MarkWaitPlaces>()](
             http::Request& req, http::Response& res) {
    db::ChangeLog& changes = db->changes();
    changes.beginRequest(std::max(awaitWriterMark(req, changes, *places), raisedMark));
    next(req, res);
    const uint64_t committed = changes.committedByThisRequest();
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
