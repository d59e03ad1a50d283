#pragma once
// Page values made from a kept read, kept with it: they live exactly as long as the read they
// were made from, so they follow the same writes (see db/kept/kept_reads.h). One per key (the locale,
// secret and other request settings the value was made under); a few keys at most.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::catalogue {

class KeptViews {
 public:
  // The value made under key, made now when there is none; values hold their maps and lists
  // shared, so the copy handed out is cheap.
  Value get(const std::string& key, const std::function<Value()>& make) const {
    {
      std::lock_guard lock(mutex_);
      for (const auto& [madeKey, value] : made_) {
        if (madeKey == key) return value;
      }
    }
    Value value = make();
    std::lock_guard lock(mutex_);
    for (const auto& [madeKey, madeValue] : made_) {
      if (madeKey == key) return madeValue;  // made meanwhile by another request
    }
    // Settings that changed leave their old views behind: start over rather than grow.
    if (made_.size() >= kMaxKeys) made_.clear();
    made_.emplace_back(key, value);
    return value;
  }

 private:
  static constexpr size_t kMaxKeys = 8;
  mutable std::mutex mutex_;
  mutable std::vector<std::pair<std::string, Value>> made_;  // guarded by mutex_
};

// A kept read with the values made from it; kept as a shared_ptr to const, so that requests share one.
template <class T>
struct KeptWithViews {
  T read;
  KeptViews views;
};

// Wraps a read for KeptReads<std::shared_ptr<const KeptWithViews<T>>>.
template <class T>
Result<std::shared_ptr<const KeptWithViews<T>>> withViews(Result<T> read) {
  if (!read) return std::unexpected(read.error());
  return std::make_shared<const KeptWithViews<T>>(std::move(*read));
}

}  // namespace vt::catalogue
