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
// replaces a value that already holds that change as it read it: it is brought up to the changes
// since by the patch the value takes anyway, and kept so, or dropped (kept_entries.h).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/changes/change_log.h"
#include "db/kept/kept_entries.h"
#include "db/kept/kept_kinds.h"
#include "db/kept/off_path.h"
#include "db/kept/renewal_policy.h"
#include "platform/base/error.h"
#include "platform/mysql/link_watch.h"

namespace vt::db {

inline constexpr std::chrono::seconds kKeptReadMaxAge{15};

struct KeptReadOptions {
  std::chrono::milliseconds maxAge = kKeptReadMaxAge;
  // Given only by a kind whose reads and patches hold everything they use (the database, which
  // outlives its kept values, and copies of the rest): an aged value is then read again there by
  // a copy of the read, named by the kind. None: by the reader that finds it aged.
  const OffPath* offPath = nullptr;
  KeptKind kind = KeptKind::SiteSettings;
  // How long after the change that outdated it the previous value may stand in for its renewal
  // (renewal_policy.h); none for what grants access, whose renewal every reader waits for.
  std::chrono::milliseconds standIn = kStandInLimit;
  // What ages values: unset, the change log's clock (which times the changes they are renewed by).
  SteadyClock clock;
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
  using Stamp = KeptStamp;

  // maxKeys bounds the memory: a full set drops its least recently used half.
  KeptReads(ChangeLog& changes, std::size_t maxKeys, ChangeGroups follows, KeptReadOptions options = {})
      : changes_(changes),
        follows_(follows),
        options_(options),
        entries_({.maxEntries = std::max<std::size_t>(maxKeys, 1),
                  .dropHalf = true,
                  .clock = options.clock ? options.clock : changes.clock()}) {}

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
    // Without a failure of its own, the reader gave up waiting for another's renewal at its bound.
    if (!value) {
      return std::unexpected(failure.value_or(Error{.message = "kept read: no renewal within the request's wait bound",
                                                    .condition = DbCondition::Unreachable}));
    }
    return std::move(*value);
  }

  // For reads that serve many keys at once: take a stamp before the read, find the kept values,
  // read the missing ones and keep each with the stamp.
  Stamp stamp() const { return Stamp{changes_.current(), entries_.now()}; }

  // The kept value when it holds (brought up to date from the rows changed since, when given);
  // none once it is aged, unless `aged` is given and the kind reads aged values off the path: the
  // value is then returned and its key added there, for rereadAgedOffPath.
  std::optional<T> find(const std::string& key, const Patch& patch = {}, std::vector<std::string>* aged = nullptr) {
    typename Entries::Locked at = entries_.lock(key);
    Look look = lookLocked(at);
    const bool agedOffPath = look.aged && !look.silent && aged && offPathReady();
    if (!look.value || (look.aged && !agedOffPath)) return std::nullopt;
    std::optional<T> value;
    if (!look.since.changed) {
      value = std::move(look.value);
    } else if (!look.since.allRows && patch) {
      at.unlock();
      value = patched(key, look, patch);
    }
    if (value && agedOffPath) aged->push_back(key);
    return value;
  }

  // The values of many keys (those find noted as aged) read again off every path by one read,
  // which gives the values it found: a key it does not give is forgotten, a failed read (none)
  // keeps what is kept; patchOf gives each key's patch, which brings a value read before a change
  // the kept one holds up to it. A key already being read again is left to that read.
  using ReadMany = std::function<std::optional<std::vector<std::pair<std::string, T>>>()>;
  using PatchOf = std::function<Patch(const std::string& key)>;
  void rereadAgedOffPath(std::vector<std::string> keys, ReadMany read, PatchOf patchOf = {}) {
    if (!options_.offPath) return;
    std::erase_if(keys, [this](const std::string& key) { return !markRereading(key); });
    if (keys.empty()) return;
    const Stamp at = stamp();
    const bool taken =
        options_.offPath->run(options_.kind, [this, keys, at, read = std::move(read), patchOf = std::move(patchOf)] {
          struct Over {
            KeptReads& kept;
            const std::vector<std::string>& keys;
            ~Over() {
              for (const std::string& key : keys) kept.rereadOver(key);
            }
          } over{*this, keys};
          std::optional<std::vector<std::pair<std::string, T>>> values = read();
          if (!values) return;
          std::unordered_set<std::string> given;
          for (auto& [key, value] : *values) {
            given.insert(key);
            entries_.keep(key, std::move(value), at, patchOf ? caughtUpBy(patchOf(key)) : CatchUp{});
          }
          for (const std::string& key : keys) {
            if (given.contains(key)) continue;
            typename Entries::Locked gone = entries_.lock(key);
            // Unless a value holding a later change replaced it meanwhile.
            if (const Entry* entry = gone.find(); entry && entry->stamp.seq <= at.seq) gone.drop();
          }
        });
    if (!taken) {
      for (const std::string& key : keys) rereadOver(key);
    }
  }

  void keep(const std::string& key, T value, const Stamp& at) { entries_.keep(key, std::move(value), at); }

  std::size_t size() const { return entries_.size(); }
  // Readers waiting for a renewal, for tests.
  std::size_t waiting() const { return entries_.waiting(); }

 private:
  struct OffPathMark {
    bool rereading = false;  // read again off every path
  };
  using Entries = KeptEntries<T, OffPathMark>;
  using Entry = typename Entries::Entry;
  using CatchUp = typename Entries::CatchUp;

  struct Look {
    std::optional<T> value;  // the kept value, fresh or not
    bool renewing = false;
    bool rereading = false;
    bool aged = false;
    Clock::time_point readAt;
    ChangeLog::Since since;  // the changes since it was read
    uint64_t seq = 0;        // the entry's number
    uint64_t upTo = 0;       // the number `since` reaches at least
    bool silent = false;     // the feed is silent: the value is read again on the reader's path
  };

  Look lookLocked(typename Entries::Locked& at) const {
    Look look;
    const Entry* entry = at.find();
    if (!entry) return look;
    look.renewing = entry->renewing;
    look.rereading = entry->extra.rereading;
    if (!entry->value) return look;
    at.touch();
    look.value = entry->value;
    look.seq = entry->stamp.seq;
    look.readAt = entry->stamp.readAt;
    look.upTo = changes_.current();
    look.since = changes_.since(entry->stamp.seq, follows_);
    const Clock::duration age = entries_.now() - entry->stamp.readAt;
    look.silent = age >= kChangeFeedSilence && changes_.feedSilent();
    look.aged = age >= options_.maxAge || look.silent;
    return look;
  }

  // What the current thread's bound on its database waits leaves of it (link_watch.h); none
  // without one.
  static std::optional<std::chrono::milliseconds> waitLeft() {
    const std::optional<Clock::time_point> deadline = mysql::databaseWaitDeadline();
    if (!deadline) return std::nullopt;
    const Clock::time_point now = Clock::now();
    return std::chrono::ceil<std::chrono::milliseconds>(std::max(*deadline, now) - now);
  }

  bool offPathReady() const { return options_.offPath && options_.offPath->installed(); }

  // What the renewal policy is told of the value looked at, which does not hold.
  Outdated outdatedOf(const Look& look, bool agedOnPath) const {
    Outdated outdated{.renewing = look.renewing, .previousKept = look.value.has_value()};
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
    typename Entries::Locked at = entries_.lock(key);
    for (;;) {
      Look look = lookLocked(at);
      const bool agedOnPath = look.aged && (look.silent || !offPathReady());
      const bool agedOffPath = look.aged && !agedOnPath;
      if (look.value && !look.since.changed && !agedOnPath) {
        if (agedOffPath && !look.rereading) {
          at.unlock();
          rereadOffPath(key, offPathRead(), patch);
        }
        return std::move(look.value);
      }
      switch (renewalFor(outdatedOf(look, agedOnPath), changes_.mustSee(), entries_.now(), options_.standIn)) {
        case Renewal::Renew: {
          at.add().renewing = true;
          at.unlock();
          // However the renewal ends, or the readers would wait for it forever.
          struct Done {
            Entries& entries;
            const std::string& key;
            ~Done() { entries.endRenewal(key); }
          } done{entries_, key};
          const bool patchable = look.value && !agedOnPath && !look.since.allRows && patch;
          if (patchable) {
            if (std::optional<T> now = patched(key, look, patch)) {
              if (agedOffPath) rereadOffPath(key, offPathRead(), patch);
              return now;
            }
          }
          return readAndKeep(key, read, patch, stamp());
        }
        case Renewal::StandIn:
          return std::move(look.value);
        case Renewal::Wait:
        case Renewal::Fresher:
          // A renewal stuck in a hung read holds its readers no longer than their request's bound.
          if (!at.awaitRenewal(waitLeft())) {
            mysql::noteDatabaseUnreachable();
            return std::nullopt;
          }
      }
    }
  }

  // The value looked at, brought up to date: it holds every change up to look.upTo and replaces
  // the entry unless a renewal replaced that meanwhile.
  std::optional<T> patched(const std::string& key, const Look& look, const Patch& patch) {
    Result<std::optional<T>> now = patch(*look.value, look.since.rows);
    if (!now || !*now) return std::nullopt;
    typename Entries::Locked at = entries_.lock(key);
    if (const Entry* entry = at.find(); entry && entry->value && entry->stamp.seq == look.seq) {
      at.set(**now, Stamp{look.upTo, entry->stamp.readAt});
    }
    return std::move(*now);
  }

  // What brings a value read before a change up to the changes since, by the kind's patch.
  CatchUp caughtUpBy(Patch patch) const {
    if (!patch) return {};
    return [this, patch = std::move(patch)](const T& value, uint64_t seq) -> std::optional<std::pair<T, uint64_t>> {
      const uint64_t upTo = changes_.current();
      const ChangeLog::Since since = changes_.since(seq, follows_);
      if (!since.changed) return std::pair{value, upTo};
      if (since.allRows) return std::nullopt;
      Result<std::optional<T>> now = patch(value, since.rows);
      if (!now || !*now) return std::nullopt;
      return std::pair{std::move(**now), upTo};
    };
  }

  // `at` is taken before the read: a change committed while it runs leaves the value outdated, or
  // is patched in when the kept value already holds it.
  std::optional<T> readAndKeep(const std::string& key, const Read& read, const Patch& patch, const Stamp& at) {
    std::optional<T> value = read();
    if (value) entries_.keep(key, *value, at, caughtUpBy(patch));
    return value;
  }

  bool markRereading(const std::string& key) {
    typename Entries::Locked at = entries_.lock(key);
    Entry* entry = at.find();
    return entry && !std::exchange(entry->extra.rereading, true);
  }

  // One re-read per key at a time, stamped when handed off; one the runner refuses is tried again
  // by the next reader.
  void rereadOffPath(const std::string& key, Read read, Patch patch) {
    if (!markRereading(key)) return;
    const Stamp at = stamp();
    const bool taken =
        options_.offPath->run(options_.kind, [this, key, at, read = std::move(read), patch = std::move(patch)] {
          // Cleared however the read ends, or the key would never be read again.
          struct Over {
            KeptReads& kept;
            const std::string& key;
            ~Over() { kept.rereadOver(key); }
          } over{*this, key};
          readAndKeep(key, read, patch, at);
        });
    if (!taken) rereadOver(key);
  }

  void rereadOver(const std::string& key) {
    typename Entries::Locked at = entries_.lock(key);
    if (Entry* entry = at.find()) entry->extra.rereading = false;
  }

  ChangeLog& changes_;
  const ChangeGroups follows_;
  const KeptReadOptions options_;
  Entries entries_;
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
