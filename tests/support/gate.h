#pragma once
// A gate the test opens: what waits at it (a fake service's reply) holds until then, so that a
// call under test meets a service that has not answered, however slowly the machine runs the test.
#include <condition_variable>
#include <mutex>

namespace vt::test {

class Gate {
 public:
  // Lets every waiter through, now and later.
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace vt::test
