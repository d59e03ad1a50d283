#pragma once
// Bounds on the calls in flight to one outside service: at most `total` at once, at most
// `perCaller` of them for one caller (a member, an address, a background job). A call that finds
// no free place is refused at once; nobody ever waits for a place here (a caller that queues
// work for a place is told when one is given back).
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vt::net {

class CallSlots;

// One call's place, given back when the last holder lets it go.
class CallSlot {
 public:
  ~CallSlot();
  CallSlot(const CallSlot&) = delete;
  CallSlot& operator=(const CallSlot&) = delete;

 private:
  friend class CallSlots;
  CallSlot(CallSlots* owner, std::string caller, std::shared_ptr<const CallSlot> shared)
      : owner_(owner), caller_(std::move(caller)), shared_(std::move(shared)) {}

  CallSlots* owner_;
  std::string caller_;
  std::shared_ptr<const CallSlot> shared_;  // the place in the bound over several services
};

class CallSlots {
 public:
  // `shared`, when given, bounds several services together: a call takes a place there too.
  // Both must outlive every slot they give. `givenBack`, when given, is called after each place
  // is given back, outside the lock (on the thread that let the slot go).
  CallSlots(std::size_t total, std::size_t perCaller, CallSlots* shared = nullptr, std::function<void()> givenBack = {})
      : total_(total), perCaller_(perCaller), shared_(shared), givenBack_(std::move(givenBack)) {}
  CallSlots(const CallSlots&) = delete;
  CallSlots& operator=(const CallSlots&) = delete;

  // A place for the caller, or null when the service, the caller or the shared bound is full.
  std::shared_ptr<const CallSlot> tryTake(std::string_view caller);
  std::size_t inUse() const;

 private:
  friend class CallSlot;
  void give(const std::string& caller);

  const std::size_t total_;
  const std::size_t perCaller_;
  CallSlots* const shared_;
  const std::function<void()> givenBack_;
  mutable std::mutex mu_;
  std::size_t used_ = 0;
  std::map<std::string, std::size_t, std::less<>> byCaller_;
};

}  // namespace vt::net
