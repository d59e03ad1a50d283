#pragma once
// Requests held off the workers until what they wait for is there (ServerOptions::holdBeforeRun):
// a held request costs its connection and its memory, no worker, so a wait of any length leaves
// the workers to the others.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/http/worker_pool.h"

namespace vt::http {

class HeldRequests;

// One held request. release(), or the end of the last handle, sends it on to its lane, once, from
// any thread; after the server stopped it does nothing (the stop answered the request).
class HeldRequest {
 public:
  HeldRequest() = default;
  HeldRequest(HeldRequest&& other) noexcept;
  HeldRequest& operator=(HeldRequest&& other) noexcept;
  HeldRequest(const HeldRequest&) = delete;
  HeldRequest& operator=(const HeldRequest&) = delete;
  ~HeldRequest() { release(); }

  void release();

 private:
  friend class HeldRequests;
  HeldRequest(std::shared_ptr<HeldRequests> requests, uint64_t id) : requests_(std::move(requests)), id_(id) {}

  std::shared_ptr<HeldRequests> requests_;
  uint64_t id_ = 0;
};

// What a request that must wait is handed to, with its handle.
using Hold = std::move_only_function<void(HeldRequest)>;

// The server's held requests.
class HeldRequests {
 public:
  // Keeps `task` until its handle is released, then submits it to `lane` (before those waiting
  // there when `ahead`). After refuseAll the task is refused at once.
  static HeldRequest keep(const std::shared_ptr<HeldRequests>& requests, WorkerPool::Task task, WorkerPool& lane,
                          bool ahead);
  // At the server's stop, before its lanes stop: every held task is called with Stopping, and so
  // is any kept later; a handle released later does nothing.
  void refuseAll();
  std::size_t size() const;

 private:
  friend class HeldRequest;
  struct Held {
    WorkerPool::Task task;
    WorkerPool* lane;
    bool ahead;
  };
  void release(uint64_t id);

  mutable std::mutex mutex_;
  bool stopped_ = false;                     // guarded by mutex_
  uint64_t lastId_ = 0;                      // guarded by mutex_
  std::unordered_map<uint64_t, Held> held_;  // guarded by mutex_
};

}  // namespace vt::http
