#pragma once
// Bounds on the calls that requests make to one outside service (the object store, the identity
// provider), so that a service that hangs can hold only a few of the server's workers: at most
// `total` calls run at once, at most `perCaller` of them for one caller (a member or an address).
// A request that finds no free slot is answered at once (503) instead of waiting for one.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vt::services {

class CallSlots {
 public:
  CallSlots(std::size_t total, std::size_t perCaller) : total_(total), perCaller_(perCaller) {}
  CallSlots(const CallSlots&) = delete;
  CallSlots& operator=(const CallSlots&) = delete;

  // One call in progress; its slot is given back when it ends.
  class Slot {
   public:
    Slot(Slot&& other) noexcept : owner_(other.owner_), caller_(std::move(other.caller_)) { other.owner_ = nullptr; }
    Slot& operator=(Slot&&) = delete;
    ~Slot();

   private:
    friend class CallSlots;
    Slot(CallSlots* owner, std::string caller) : owner_(owner), caller_(std::move(caller)) {}
    CallSlots* owner_;
    std::string caller_;
  };

  // A slot for the caller, or none when the service or the caller is at its bound.
  std::optional<Slot> tryTake(const std::string& caller);
  std::size_t inUse() const;

 private:
  void give(const std::string& caller);

  const std::size_t total_;
  const std::size_t perCaller_;
  mutable std::mutex mu_;
  std::size_t used_ = 0;
  std::map<std::string, std::size_t> byCaller_;
};

// The process-wide bounds of the object store and of the OAuth2 identity provider.
CallSlots& objectStoreCallSlots();
CallSlots& identityProviderCallSlots();

}  // namespace vt::services
