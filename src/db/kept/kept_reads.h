#pragma once
// Values read from the database and kept between requests, renewed by the database's own record
// of what changed (db/changes/change_log.h): a kept value names the groups of tables it is read
// from, and after a change of one of them is brought up to date from the rows changed (when the
// change names its rows (items, members) and the caller can tell) or read again.
//
// A value is also read whole once it is kKeptReadMaxAge old, which bounds how long it trails
// writes no process of the site made (a hand-made statement). A kind whose reads may run after
// their request has returned has that read run off every request's path (KeptReadOptions::offPath):
// the aged value goes on being served, and patched, meanwhile. While the change feed is silent
// (ChangeLog::feedSilent: the others' writes may go unnoticed) a value read more than
// kChangeFeedSilence ago is read again on the reader's path.
//
// An outdated value is renewed by one request; the others follow the renewal policy
// (db/kept/renewal_policy.h). Whatever renews a value, a renewal that began before a change never
// replaces a value that already holds that change.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/changes/change_log.h"
#include "db/kept/off_path.h"
#include "db/kept/renewal_policy.h"
#include "platform/base/error.h"

namespace vt::db {

inline constexpr std::chrono::seconds kKeptReadMaxAge{15};

struct KeptReadOptions {
  std::chrono::milliseconds maxAge = kKeptReadMaxAge;
  // Given only by a kind whose reads hold everything they use (the database, which outlives its
  // kept values, and copies of the rest): an aged value is then read again there by a copy of the
  // read. None: by the reader that finds it aged.
  const OffPath* offPath = nullptr;
  // How long after the change that outdated it the previous value may stand in for its renewal
  // (renewal_policy.h); none for what grants access, whose renewal every reader waits for.
  std::chrono::milliseconds standIn = kStandInLimit;
};

template <class T>
class KeptReads {
 public:
  using Clock = std::chrono::steady_clock;
  using Read = std::function<std::optional<T>()>;
  // A kept value brought up to date after these rows changed and nothing else of its groups did:
  // the value as it is now (the kept one when they do not matter to it); none or an error: it is
  // read again.
  using Patch = std::function<Result<std::optional<T>>(const T& kept, const std::vector<int64_t>& rows)>;

  // maxKeys bounds the memory: a full set drops its older half.
  KeptReads(ChangeLog& changes, std::size_t maxKeys, ChangeGroups follows, KeptReadOptions options = {})
      : changes_(changes), maxKeys_(std::max<std::size_t>(maxKeys, 1)), follows_(follows), options_(options) {}

  // The kept value of key, or read() kept; a failed read (none) is passed on and not kept.
  std::optional<T> get(const std::string& key, const Read& read, const Patch& patch = {}) {
    return fetch(key, read, patch, [&read] { return read; });
  }

  // The same for a read that says why it failed; the error is passed on.
  Result<T> getOrError(const std::string& key, const std::function<Result<T>()>& read, const Patch& patch = {}) {
    std::optional<Error> failure;
    std::optional<T> value = fetch(
        key,
        [&]() -> std::optional<T> {
          Result<T> got = read();
          if (!got) {
            failure = got.error();
            return std::nullopt;
          }
          return std::move(*got);
        },
        patch,
        [&read]() -> Read {
          return [read]() -> std::optional<T> {
            Result<T> got = read();
            if (!got) return std::nullopt;
            return std::move(*got);
          };
        });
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

  // The kept value when it holds (brought up to date from the rows changed since, when given);
  // none once it is aged, unless `aged` is given and the kind reads aged values off the path: the
  // value is then returned and its key added there, for rereadAgedOffPath.
  std::optional<T> find(const std::string& key, const Patch& patch = {}, std::vector<std::string>* aged = nullptr) {
    std::unique_lock lock(mutex_);
    Look look = lookLocked(key);
    const bool agedOffPath = look.aged && !look.silent && aged && offPathReady();
    if (!look.value || (look.aged && !agedOffPath)) return std::nullopt;
    std::optional<T> value;
    if (!look.since.changed) {
      value = std::move(look.value);
    } else if (!look.since.allRows && patch) {
      lock.unlock();
      value = patched(key, look, patch);
    }
    if (value && agedOffPath) aged->push_back(key);
    return value;
  }

  // The values of many keys (those find noted as aged) read again off every path by one read,
  // which gives the values it found: a key it does not give is forgotten, a failed read (none)
  // keeps what is kept. A key already being read again is left to that read.
  using ReadMany = std::function<std::optional<std::vector<std::pair<std::string, T>>>()>;
  void rereadAgedOffPath(std::vector<std::string> keys, ReadMany read) {
    if (!options_.offPath) return;
    {
      std::lock_guard lock(mutex_);
      std::erase_if(keys, [this](const std::string& key) { return !rereading_.insert(key).second; });
    }
    if (keys.empty()) return;
    const bool taken = options_.offPath->run([this, keys, read = std::move(read)] {
      struct Over {
        KeptReads& kept;
        const std::vector<std::string>& keys;
        ~Over() { kept.rereadOver(keys); }
      } over{*this, keys};
      const Stamp at = stamp();
      std::optional<std::vector<std::pair<std::string, T>>> values = read();
      if (!values) return;
      std::lock_guard lock(mutex_);
      std::unordered_set<std::string> given;
      for (auto& [key, value] : *values) {
        given.insert(key);
        storeLocked(key, Entry{at.seq, at.readAt, std::move(value)});
      }
      for (const std::string& key : keys) {
        auto it = entries_.find(key);
        // Unless a value holding a later change replaced it meanwhile.
        if (!given.contains(key) && it != entries_.end() && it->second.seq <= at.seq) entries_.erase(it);
      }
    });
    if (!taken) rereadOver(keys);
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
    std::optional<T> value;  // the kept value, fresh or not
    bool aged = false;
    Clock::time_point readAt;
    ChangeLog::Since since;  // the changes since it was read
    uint64_t seq = 0;        // the entry's number
    uint64_t upTo = 0;       // the number `since` reaches at least
    bool silent = false;     // the feed is silent: the value is read again on the reader's path
  };

  Look lookLocked(const std::string& key) const {
    Look look;
    auto it = entries_.find(key);
    if (it == entries_.end()) return look;
    const Entry& entry = it->second;
    look.value = entry.value;
    look.seq = entry.seq;
    look.readAt = entry.readAt;
    look.upTo = changes_.current();
    look.since = changes_.since(entry.seq, follows_);
    const Clock::duration age = Clock::now() - entry.readAt;
    look.silent = age >= kChangeFeedSilence && changes_.feedSilent();
    look.aged = age >= options_.maxAge || look.silent;
    return look;
  }

  bool offPathReady() const { return options_.offPath && options_.offPath->installed(); }

  // What the renewal policy is told of the value looked at, which does not hold.
  Outdated outdatedLocked(const std::string& key, const Look& look, bool agedOnPath) const {
    Outdated outdated{.renewing = renewing_.contains(key), .previousKept = look.value.has_value()};
    if (!look.value) return outdated;
    const Clock::time_point agedAt =
        look.readAt + (look.silent ? std::chrono::duration_cast<Clock::duration>(kChangeFeedSilence)
                                   : std::chrono::duration_cast<Clock::duration>(options_.maxAge));
    if (!look.since.changed) {
      // Aged only: it holds every change the log knows of.
      outdated.firstMissing = std::numeric_limits<uint64_t>::max();
      outdated.outdatedAt = agedAt;
      return outdated;
    }
    outdated.firstMissing = look.since.first;
    outdated.outdatedAt = agedOnPath ? std::min(look.since.firstAt, agedAt) : look.since.firstAt;
    return outdated;
  }

  template <class MakeOffPathRead>
  std::optional<T> fetch(const std::string& key, const Read& read, const Patch& patch,
                         const MakeOffPathRead& offPathRead) {
    std::unique_lock lock(mutex_);
    for (;;) {
      Look look = lookLocked(key);
      const bool agedOnPath = look.aged && (look.silent || !offPathReady());
      const bool agedOffPath = look.aged && !agedOnPath;
      if (look.value && !look.since.changed && !agedOnPath) {
        if (agedOffPath && !rereading_.contains(key)) {
          lock.unlock();
          rereadOffPath(key, offPathRead());
        }
        return std::move(look.value);
      }
      switch (renewalFor(outdatedLocked(key, look, agedOnPath), changes_.mustSee(), Clock::now(), options_.standIn)) {
        case Renewal::Renew: {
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
          const bool patchable = look.value && !agedOnPath && !look.since.allRows && patch;
          if (patchable) {
            if (std::optional<T> now = patched(key, look, patch)) {
              if (agedOffPath) rereadOffPath(key, offPathRead());
              return now;
            }
          }
          return readAndKeep(key, read);
        }
        case Renewal::StandIn:
          return std::move(look.value);
        case Renewal::Wait:
        case Renewal::Fresher:
          renewed_.wait(lock);
      }
    }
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

  std::optional<T> readAndKeep(const std::string& key, const Read& read) {
    // Taken before the read: a change committed while it runs leaves the value outdated.
    const Stamp at = stamp();
    std::optional<T> value = read();
    if (!value) return value;
    std::lock_guard lock(mutex_);
    storeLocked(key, Entry{at.seq, at.readAt, *value});
    return value;
  }

  // One re-read per key at a time; one the runner refuses is tried again by the next reader.
  void rereadOffPath(const std::string& key, Read read) {
    {
      std::lock_guard lock(mutex_);
      if (!rereading_.insert(key).second) return;
    }
    const bool taken = options_.offPath->run([this, key, read = std::move(read)] {
      // Cleared however the read ends, or the key would never be read again.
      struct Over {
        KeptReads& kept;
        const std::string& key;
        ~Over() { kept.rereadOver(key); }
      } over{*this, key};
      readAndKeep(key, read);
    });
    if (!taken) rereadOver(key);
  }

  void rereadOver(const std::string& key) {
    std::lock_guard lock(mutex_);
    rereading_.erase(key);
  }
  void rereadOver(const std::vector<std::string>& keys) {
    std::lock_guard lock(mutex_);
    for (const std::string& key : keys) rereading_.erase(key);
  }

  void storeLocked(const std::string& key, Entry entry) {
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      // Read from before a change the kept value already holds (patched in meanwhile).
      if (it->second.seq > entry.seq) return;
      it->second = std::move(entry);
      return;
    }
    if (entries_.size() >= maxKeys_) dropOlderHalfLocked();
    entries_.emplace(key, std::move(entry));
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
  const KeptReadOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable renewed_;
  std::unordered_map<std::string, Entry> entries_;  // guarded by mutex_
  std::unordered_set<std::string> renewing_;        // guarded by mutex_: by a reader
  std::unordered_set<std::string> rereading_;       // guarded by mutex_: off every path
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
