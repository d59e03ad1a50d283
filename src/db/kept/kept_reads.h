#pragma once
// Values read from the database and kept between requests, renewed by the database's own record
// of what changed (db/changes/change_log.h): a kept value names the groups of tables it is read
// from, and is read again after a change of one of them (or, when the change names its rows (items,
// members) and the caller can tell, brought up to date from those rows alone) and once it is kKeptReadMaxAge old,
// which bounds how long it trails writes no process of the site made (a hand-made statement).
//
// A renewal makes no request wait while a previous value may be shown: the first request that
// finds the value outdated renews it, and the others are served the previous one meanwhile, but
// only within kStandInLimit of the change that outdated it, and never to a request that must see
// a change the previous value lacks (one its own request or the writer's earlier request
// committed, ChangeLog::mustSee): those wait for a value read after it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/changes/change_log.h"
#include "platform/base/error.h"

namespace vt::db {

inline constexpr std::chrono::seconds kKeptReadMaxAge{15};
// How long after the change that outdated it a previous value (or page) may stand in for its
// renewal: past it, readers wait for the renewal.
inline constexpr std::chrono::milliseconds kStandInLimit{300};

template <class T>
class KeptReads {
 public:
  using Clock = std::chrono::steady_clock;
  // A kept value brought up to date after these rows changed and nothing else of its groups did:
  // the value as it is now (the kept one when they do not matter to it); none or an error: it is
  // read again.
  using Patch = std::function<Result<std::optional<T>>(const T& kept, const std::vector<int64_t>& rows)>;

  // maxKeys bounds the memory: a full set drops its older half.
  KeptReads(ChangeLog& changes, std::size_t maxKeys, ChangeGroups follows,
            std::chrono::milliseconds maxAge = kKeptReadMaxAge)
      : changes_(changes), maxKeys_(std::max<std::size_t>(maxKeys, 1)), follows_(follows), maxAge_(maxAge) {}

  // The kept value of key, or read() kept; a failed read (none) is passed on and not kept.
  std::optional<T> get(const std::string& key, const std::function<std::optional<T>()>& read, const Patch& patch = {}) {
    std::unique_lock lock(mutex_);
    for (;;) {
      Look look = lookLocked(key);
      if (look.fresh) return std::move(look.value);
      if (!renewing_.contains(key)) {
        renewing_.insert(key);
        lock.unlock();
        struct Done {
          KeptReads& kept;
          const std::string& key;
          ~Done() {
            {
              std::lock_guard relock(kept.mutex_);
              kept.renewing_.erase(key);
            }
            kept.renewed_.notify_all();
          }
        } done{*this, key};
        return renew(key, std::move(look), read, patch);
      }
      if (look.value && look.servable) return std::move(look.value);
      renewed_.wait(lock);
    }
  }

  // The same for a read that says why it failed; the error is passed on.
  Result<T> getOrError(const std::string& key, const std::function<Result<T>()>& read, const Patch& patch = {}) {
    std::optional<Error> failure;
    std::optional<T> value = get(
        key,
        [&]() -> std::optional<T> {
          Result<T> got = read();
          if (!got) {
            failure = got.error();
            return std::nullopt;
          }
          return std::move(*got);
        },
        patch);
    if (!value) return std::unexpected(failure.value_or(Error{"kept read"}));
    return std::move(*value);
  }

  // For reads that serve many keys at once: take a stamp before the read, find the kept values,
  // read the missing ones and keep each with the stamp.
  struct Stamp {
    uint64_t seq = 0;
    Clock::time_point readAt;
  };
  Stamp stamp() const { return Stamp{changes_.current(), Clock::now()}; }

  // The kept value when it holds (brought up to date from the rows changed since, when given).
  std::optional<T> find(const std::string& key, const Patch& patch = {}) {
    std::unique_lock lock(mutex_);
    Look look = lookLocked(key);
    if (look.fresh) return std::move(look.value);
    if (!look.value || look.aged || look.since.allRows || !patch) return std::nullopt;
    lock.unlock();
    return patched(key, look, patch);
  }

  void keep(const std::string& key, T value, const Stamp& at) {
    std::lock_guard lock(mutex_);
    storeLocked(key, Entry{at.seq, at.readAt, std::move(value)});
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    uint64_t seq = 0;  // every change up to this number is in the value
    Clock::time_point readAt;
    T value;
  };

  struct Look {
    bool fresh = false;
    std::optional<T> value;  // the kept value, fresh or not
    bool aged = false;
    bool servable = false;   // may be shown to this request while another renews it
    ChangeLog::Since since;  // the changes since it was read
    uint64_t seq = 0;        // the entry's number
    uint64_t upTo = 0;       // the number `since` reaches at least
  };

  Look lookLocked(const std::string& key) {
    Look look;
    auto it = entries_.find(key);
    if (it == entries_.end()) return look;
    const Entry& entry = it->second;
    look.value = entry.value;
    look.seq = entry.seq;
    look.upTo = changes_.current();
    look.since = changes_.since(entry.seq, follows_);
    look.aged = Clock::now() - entry.readAt >= maxAge_;
    look.fresh = !look.since.changed && !look.aged;
    look.servable = !look.since.changed ||
                    (look.since.first > changes_.mustSee() && Clock::now() - look.since.firstAt < kStandInLimit);
    return look;
  }

  // The value looked at, brought up to date: it holds every change up to look.upTo and replaces
  // the entry unless a renewal replaced that meanwhile.
  std::optional<T> patched(const std::string& key, const Look& look, const Patch& patch) {
    Result<std::optional<T>> now = patch(*look.value, look.since.rows);
    if (!now || !*now) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.seq == look.seq) {
      it->second.seq = look.upTo;
      it->second.value = **now;
    }
    return std::move(*now);
  }

  std::optional<T> renew(const std::string& key, Look look, const std::function<std::optional<T>()>& read,
                         const Patch& patch) {
    if (look.value && !look.aged && look.since.changed && !look.since.allRows && patch) {
      if (std::optional<T> now = patched(key, look, patch)) return now;
    }
    // Taken before the read: a change committed while it runs leaves the value outdated.
    const Stamp at = stamp();
    std::optional<T> value = read();
    if (!value) return value;
    std::lock_guard lock(mutex_);
    storeLocked(key, Entry{at.seq, at.readAt, *value});
    return value;
  }

  void storeLocked(const std::string& key, Entry entry) {
    if (entries_.size() >= maxKeys_ && !entries_.contains(key)) dropOlderHalfLocked();
    entries_.insert_or_assign(key, std::move(entry));
  }

  void dropOlderHalfLocked() {
    std::vector<Clock::time_point> times;
    times.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) times.push_back(entry.readAt);
    auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    const Clock::time_point cut = *middle;
    std::erase_if(entries_, [&](const auto& kept) { return kept.second.readAt <= cut; });
  }

  ChangeLog& changes_;
  const std::size_t maxKeys_;
  const ChangeGroups follows_;
  const std::chrono::milliseconds maxAge_;
  mutable std::mutex mutex_;
  std::condition_variable renewed_;
  std::unordered_map<std::string, Entry> entries_;  // guarded by mutex_
  std::unordered_set<std::string> renewing_;        // guarded by mutex_
};

// The patch of a value about one row (an item, a member): it holds while that row is not among
// those changed.
template <class T>
typename KeptReads<T>::Patch heldUnlessRowChanged(int64_t row) {
  return [row](const T& kept, const std::vector<int64_t>& rows) -> Result<std::optional<T>> {
    if (std::binary_search(rows.begin(), rows.end(), row)) return std::optional<T>{};
    return std::optional<T>{kept};
  };
}

}  // namespace vt::db
