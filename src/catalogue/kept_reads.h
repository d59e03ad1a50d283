#pragma once
// Catalogue reads kept between requests. A kept value is served while no write was noted
// through this process since it was read (noteCatalogueWrite, and noteCatalogueCounterWrite for
// values that show the item counters, noteArticleWrite for lists of articles) and it is younger than kKeptReadMaxAge, which bounds how
// long it trails writes made by other processes (plus the time of the read that renews it).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/base/error.h"
#include "services/records/catalogue_changes.h"

namespace vt::catalogue {

inline constexpr std::chrono::seconds kKeptReadMaxAge{15};

// Which noted writes outdate a kept value (catalogue writes always do).
enum class KeptFollows { Catalogue, CatalogueAndCounters, CatalogueAndArticles };

template <class T>
class KeptReads {
 public:
  // maxKeys bounds the memory (a full set starts over).
  explicit KeptReads(size_t maxKeys, KeptFollows follows = KeptFollows::Catalogue)
      : maxKeys_(maxKeys), follows_(follows) {}

  // The kept value of key, or read() kept; a failed read (none) is passed on and not kept.
  // Requests that find the same key outdated wait for the read in flight instead of each
  // running it; while a value only aged out (no write noted since), they are served it until
  // the read in flight replaces it.
  std::optional<T> get(const std::string& key, const std::function<std::optional<T>()>& read) {
    bool aged = false;
    std::optional<T> kept = lookup(key, aged);
    if (kept && !aged) return kept;
    std::shared_ptr<std::mutex> reading;
    {
      std::lock_guard lock(mutex_);
      std::shared_ptr<std::mutex>& slot = reading_[key];
      if (!slot) slot = std::make_shared<std::mutex>();
      reading = slot;
    }
    std::unique_lock refill(*reading, std::try_to_lock);
    if (!refill.owns_lock()) {
      if (kept) return kept;
      refill.lock();
    }
    if (auto value = fresh(key)) return value;
    // Taken before the read: a write committed while it runs leaves the value outdated.
    const uint64_t writes = writeCount();
    const Clock::time_point readAt = Clock::now();
    std::optional<T> value = read();
    if (!value) return value;
    std::lock_guard lock(mutex_);
    if (entries_.size() >= maxKeys_ && !entries_.contains(key)) {
      entries_.clear();
      // A request still waiting on a dropped slot reads once more at worst.
      std::erase_if(reading_, [&](const auto& slot) { return slot.first != key; });
    }
    entries_.insert_or_assign(key, Entry{writes, readAt, *value});
    return value;
  }

  // For reads that serve many keys at once: take a stamp before the read, look up the kept
  // values, read the missing ones and keep each with the stamp.
  struct Stamp {
    uint64_t writes = 0;
    std::chrono::steady_clock::time_point readAt;
  };
  Stamp stamp() const { return Stamp{writeCount(), Clock::now()}; }
  std::optional<T> find(const std::string& key) { return fresh(key); }
  void keep(const std::string& key, T value, const Stamp& at) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= maxKeys_ && !entries_.contains(key)) entries_.clear();
    entries_.insert_or_assign(key, Entry{at.writes, at.readAt, std::move(value)});
  }

  // The same for a read that says why it failed; the error is passed on.
  Result<T> getOrError(const std::string& key, const std::function<Result<T>()>& read) {
    std::optional<Error> failure;
    std::optional<T> value = get(key, [&]() -> std::optional<T> {
      Result<T> got = read();
      if (!got) {
        failure = got.error();
        return std::nullopt;
      }
      return std::move(*got);
    });
    if (!value) return std::unexpected(failure.value_or(Error{"kept read"}));
    return std::move(*value);
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    uint64_t writes = 0;
    Clock::time_point readAt;
    T value;
  };

  // The counts only grow, so their sum moves whenever either does.
  uint64_t writeCount() const {
    switch (follows_) {
      case KeptFollows::Catalogue:
        return services::catalogueWriteCount();
      case KeptFollows::CatalogueAndCounters:
        return services::catalogueWriteCount() + services::catalogueCounterWriteCount();
      case KeptFollows::CatalogueAndArticles:
        return services::catalogueWriteCount() + services::articleWriteCount();
    }
    return services::catalogueWriteCount();
  }

  // The value read since the last noted write; `aged` when it is older than kKeptReadMaxAge.
  std::optional<T> lookup(const std::string& key, bool& aged) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.writes != writeCount()) return std::nullopt;
    aged = Clock::now() - it->second.readAt >= kKeptReadMaxAge;
    return it->second.value;
  }

  std::optional<T> fresh(const std::string& key) {
    bool aged = false;
    std::optional<T> value = lookup(key, aged);
    return aged ? std::nullopt : value;
  }

  const size_t maxKeys_;
  const KeptFollows follows_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;                       // guarded by mutex_
  std::unordered_map<std::string, std::shared_ptr<std::mutex>> reading_;  // guarded by mutex_
};

}  // namespace vt::catalogue
