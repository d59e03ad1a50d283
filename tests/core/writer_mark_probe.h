#pragma once
// Requests offered to core::MarkHolds as the server offers them: one held goes on, once released,
// to a worker of a small pool of the probe's own, where it is given the number the writer-mark
// middleware would give it; one not held is given it at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <memory>

#include "core/web/mark_holds.h"
#include "core/web/writer_mark.h"
#include "platform/http/held_requests.h"

namespace vt::test {

class HeldMarkProbe {
 public:
  HeldMarkProbe(core::MarkHolds& holds, db::ChangeLog& log) : holds_(holds), log_(log) {}
  ~HeldMarkProbe() {
    requests_->refuseAll();
    pool_.stop();
  }
  HeldMarkProbe(const HeldMarkProbe&) = delete;
  HeldMarkProbe& operator=(const HeldMarkProbe&) = delete;

  struct Offered {
    bool held = false;
    std::future<uint64_t> seq;  // the number the request is given to see, once it runs
  };
  Offered offer(const http::Request& req) {
    auto given = std::make_shared<std::promise<uint64_t>>();
    Offered offered{.seq = given->get_future()};
    http::WorkerPool::Task task = [this, req, given](http::WorkerPool::Turn) {
      given->set_value(core::writerMarkOf(req, log_).value_or(log_.current()));
    };
    http::Hold hold = holds_.holdFor(req);
    if (!hold) {
      task(http::WorkerPool::Turn::Run);
      return offered;
    }
    // Released again at once (past the bound) or kept: the count of held requests tells.
    const std::size_t before = requests_->size();
    hold(http::HeldRequests::keep(requests_, std::move(task), pool_, false));
    offered.held = requests_->size() > before;
    return offered;
  }

 private:
  core::MarkHolds& holds_;
  db::ChangeLog& log_;
  std::shared_ptr<http::HeldRequests> requests_ = std::make_shared<http::HeldRequests>();
  http::WorkerPool pool_{4, {}};
};

}  // namespace vt::test
