#pragma once
// Requests held off the workers until this process's change feed has read the change their
// writer's mark names (writer_mark.h). The server keeps them (http::HeldRequests, through
// ServerOptions::holdBeforeRun) and one thread here waits on the feed's notes for all of them, so
// requests carrying the same mark, and the marks of one process, share one wait, and the feed reads
// at once while any is held.
//
// A held request holds no worker, only its connection, and a client has at most its share of
// those: a client replaying its marks holds its own requests, never a place another writer needs.
// So the bound in all is only one of memory, far above the writers at once. A request is held
// only for a signed mark (signed_writer_mark.h) of a process the feed listed and a number it has
// not passed; until the feed passes it, or for kWriterMarkWait when its process stopped before
// publishing, after which that mark is known as timed out and never held again.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/web/signed_writer_mark.h"
#include "db/changes/change_log.h"
#include "platform/http/held_requests.h"

namespace vt::core {

// How long a request is held for its process to read another process's marked change (a few
// rounds of the change feed, which reads at once while a request is held).
inline constexpr std::chrono::milliseconds kWriterMarkWait{1000};

struct MarkHoldBounds {
  std::size_t total = 1024;  // as many as may wait for a worker (http::ServerOptions::queueLimit)
  std::chrono::milliseconds wait = kWriterMarkWait;
};

class MarkHolds {
 public:
  explicit MarkHolds(std::shared_ptr<db::ChangeLog> changes, MarkHoldBounds bounds = {});
  // Releases the requests still held: they see every change this process knows of.
  ~MarkHolds();
  MarkHolds(const MarkHolds&) = delete;
  MarkHolds& operator=(const MarkHolds&) = delete;

  // The hold for a request whose signed mark names a change of another process the feed has not
  // passed; none for any other. Past `total` held, the request is released at once and sees every
  // change this process knows of, as after the wait.
  http::Hold holdFor(const http::Request& req);
  // The requests held now.
  std::size_t held() const;

 private:
  struct Held {
    WriterMark mark;
    std::chrono::steady_clock::time_point due;
    http::HeldRequest request;
  };
  void keep(WriterMark mark, http::HeldRequest request);
  void watch(std::stop_token stop);

  const std::shared_ptr<db::ChangeLog> changes_;
  const MarkHoldBounds bounds_;
  mutable std::mutex mutex_;
  std::condition_variable_any added_;
  std::list<Held> held_;  // guarded by mutex_, in the order they came, so by when they are due
  std::jthread watch_;    // last: stopped before the rest goes
};

}  // namespace vt::core
