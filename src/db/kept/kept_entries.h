#pragma once
// What one kind keeps by key (values read from the database, whole pages), and the mechanics of
// renewing it, written once for every kind: the marker of the renewal under way and the readers'
// wait for it, the rule that what a renewal read never replaces what holds a later change (unless
// it is brought up to the changes since), and the bounds on what is kept, the least recently used
// going first. Whether a kept thing still holds, and what a reader does with one that does not
// (renewal_policy.h), is up to its owner: KeptReads (kept_reads.h) and app::KeptPages.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "platform/base/steady_clock.h"

namespace vt::db {

// Every change up to seq is in what was read at readAt.
struct KeptStamp {
  uint64_t seq = 0;
  std::chrono::steady_clock::time_point readAt;
};

template <class V, class Extra = std::monostate>
class KeptEntries {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    std::size_t shards = 1;  // each with a lock of its own and its share of the bounds
    std::size_t maxEntries = 1;
    std::size_t maxBytes = 0;  // 0: no bound on bytes
    // Over a bound, a shard drops its least recently used down to half of the bound at once.
    bool dropHalf = false;
    // What a value holds in memory besides its entry and key.
    std::function<std::size_t(const V&)> bytesOf;
    SteadyClock clock;  // unset: steady_clock; a test may drive its own
  };

  struct Entry {
    std::optional<V> value;  // none until a read of it is kept
    KeptStamp stamp;
    bool renewing = false;  // a reader renews it: the others may wait for that
    Extra extra{};          // the owner's own
  };

  // The value with the number of the last change it holds, once brought up to the changes made
  // since the number given; none when it cannot be.
  using CatchUp = std::function<std::optional<std::pair<V, uint64_t>>(const V& value, uint64_t seq)>;

 private:
  struct Slot {
    Entry entry;
    std::size_t bytes = 0;
    std::list<const std::string*>::iterator recent;
  };
  using Slots = std::unordered_map<std::string, Slot>;
  struct Shard {
    std::mutex mutex;
    std::condition_variable renewed;
    Slots slots;
    std::list<const std::string*> recent;  // the slots' keys, most recently used first
    std::size_t bytes = 0;
    std::size_t waiting = 0;  // readers waiting for a renewal
  };

 public:
  explicit KeptEntries(Limits limits)
      : limits_(std::move(limits)),
        shardCount_(std::max<std::size_t>(limits_.shards, 1)),
        shards_(std::make_unique<Shard[]>(shardCount_)) {}

  // A key's entry under its shard's lock, held while this lives.
  class Locked {
   public:
    Entry* find() {
      auto it = shard_.slots.find(key_);
      return it == shard_.slots.end() ? nullptr : &it->second.entry;
    }
    // The entry, made empty when missing; the least recently used may go to make room.
    Entry& add() { return slot().entry; }
    // It counts as used now.
    void touch() {
      if (auto it = shard_.slots.find(key_); it != shard_.slots.end()) {
        shard_.recent.splice(shard_.recent.begin(), shard_.recent, it->second.recent);
      }
    }
    // Its value and stamp (the entry made when missing). A value larger than the shard's share of
    // the bytes is not kept: the entry goes. Whether it was kept.
    bool set(V value, KeptStamp stamp) {
      const std::size_t bytes = owner_.bytesOf(key_, &value);
      if (owner_.limits_.maxBytes && bytes > owner_.limits_.maxBytes / owner_.shardCount_) {
        drop();
        return false;
      }
      Slot& kept = slot();
      shard_.bytes = shard_.bytes - kept.bytes + bytes;
      kept.bytes = bytes;
      kept.entry.value = std::move(value);
      kept.entry.stamp = stamp;
      shard_.recent.splice(shard_.recent.begin(), shard_.recent, kept.recent);
      owner_.trimLocked(shard_);
      return true;
    }
    void drop() {
      if (auto it = shard_.slots.find(key_); it != shard_.slots.end()) owner_.dropLocked(shard_, it);
    }
    // Waits until the key's renewal is over (or its entry went), at most `wait` when given;
    // whether it is over.
    bool awaitRenewal(std::optional<std::chrono::milliseconds> wait = std::nullopt) {
      auto over = [this] {
        const Entry* entry = find();
        return !entry || !entry->renewing;
      };
      ++shard_.waiting;
      bool done = true;
      if (wait) {
        done = shard_.renewed.wait_for(lock_, *wait, over);
      } else {
        shard_.renewed.wait(lock_, over);
      }
      --shard_.waiting;
      return done;
    }
    void unlock() { lock_.unlock(); }

   private:
    friend class KeptEntries;
    Locked(KeptEntries& owner, Shard& shard, const std::string& key)
        : owner_(owner), shard_(shard), key_(key), lock_(shard.mutex) {}

    Slot& slot() {
      auto it = shard_.slots.find(key_);
      if (it != shard_.slots.end()) return it->second;
      it = shard_.slots.emplace(key_, Slot{}).first;
      shard_.recent.push_front(&it->first);
      it->second.recent = shard_.recent.begin();
      it->second.bytes = owner_.bytesOf(it->first, nullptr);
      shard_.bytes += it->second.bytes;
      // The new slot is the most recently used: never the one dropped.
      owner_.trimLocked(shard_);
      return it->second;
    }

    KeptEntries& owner_;
    Shard& shard_;
    const std::string& key_;
    std::unique_lock<std::mutex> lock_;
  };

  Locked lock(const std::string& key) { return Locked(*this, shardOf(key), key); }

  // Keeps value, read at `at`, unless what is kept holds a later change, or as many and was read
  // later. A value read before a change the kept one holds is first brought up to the changes
  // since by catchUp, when given (it keeps its own read time); without one, or when it cannot be,
  // it is not kept. Whether it was kept.
  bool keep(const std::string& key, V value, KeptStamp at, const CatchUp& catchUp = {}) {
    for (;;) {
      {
        Locked locked = lock(key);
        const Entry* kept = locked.find();
        if (!kept || !kept->value || kept->stamp.seq < at.seq ||
            (kept->stamp.seq == at.seq && kept->stamp.readAt <= at.readAt)) {
          return locked.set(std::move(value), at);
        }
        if (kept->stamp.seq == at.seq || !catchUp) return false;
      }
      std::optional<std::pair<V, uint64_t>> caught = catchUp(value, at.seq);
      if (!caught) return false;
      value = std::move(caught->first);
      at.seq = caught->second;
    }
  }

  // Ends the key's renewal (an entry it kept nothing in goes) and wakes the readers waiting for it.
  void endRenewal(const std::string& key) {
    Shard& shard = shardOf(key);
    {
      Locked locked = lock(key);
      if (Entry* entry = locked.find()) {
        entry->renewing = false;
        if (!entry->value) locked.drop();
      }
    }
    shard.renewed.notify_all();
  }

  Clock::time_point now() const { return steadyNow(limits_.clock); }

  std::size_t size() const {
    return sum([](const Shard& shard) { return shard.slots.size(); });
  }
  // What the entries hold in memory, keys and bookkeeping included.
  std::size_t bytes() const {
    return sum([](const Shard& shard) { return shard.bytes; });
  }
  // Readers waiting for a renewal, for tests and diagnostics.
  std::size_t waiting() const {
    return sum([](const Shard& shard) { return shard.waiting; });
  }

 private:
  Shard& shardOf(const std::string& key) {
    return shardCount_ == 1 ? shards_[0] : shards_[std::hash<std::string>{}(key) % shardCount_];
  }

  template <class Of>
  std::size_t sum(const Of& of) const {
    std::size_t total = 0;
    for (std::size_t i = 0; i < shardCount_; ++i) {
      std::lock_guard lock(shards_[i].mutex);
      total += of(shards_[i]);
    }
    return total;
  }

  std::size_t bytesOf(const std::string& key, const V* value) const {
    // Besides its key and value an entry holds the map's node (with its link and hash) and
    // bucket, and the recency list's node.
    constexpr std::size_t kOverhead = sizeof(typename Slots::value_type) + 3 * sizeof(void*) + 3 * sizeof(void*);
    std::size_t bytes = kOverhead + key.capacity();
    if (value && limits_.bytesOf) bytes += limits_.bytesOf(*value);
    return bytes;
  }

  void dropLocked(Shard& shard, typename Slots::iterator it) {
    shard.bytes -= it->second.bytes;
    shard.recent.erase(it->second.recent);
    shard.slots.erase(it);
  }

  void trimLocked(Shard& shard) {
    const std::size_t maxEntries = std::max<std::size_t>(limits_.maxEntries / shardCount_, 1);
    const std::size_t maxBytes = limits_.maxBytes / shardCount_;
    auto over = [&](std::size_t entries, std::size_t bytes) {
      return shard.slots.size() > entries || (limits_.maxBytes && shard.bytes > bytes);
    };
    if (!over(maxEntries, maxBytes)) return;
    const std::size_t entries = limits_.dropHalf ? maxEntries / 2 : maxEntries;
    const std::size_t bytes = limits_.dropHalf ? maxBytes / 2 : maxBytes;
    while (shard.slots.size() > 1 && over(entries, bytes)) dropLocked(shard, shard.slots.find(*shard.recent.back()));
  }

  const Limits limits_;
  const std::size_t shardCount_;
  const std::unique_ptr<Shard[]> shards_;
};

}  // namespace vt::db
