#include "app/page_cache/kept_pages.h"

#include <algorithm>
#include <functional>

namespace vt::app {

namespace {

// A request sent ahead to renew a reply has this long to begin before another one is sent.
constexpr std::chrono::milliseconds kAheadLapse{100};

}  // namespace

KeptPages::KeptPages(db::ChangeLog& changes, KeptPagesLimits limits) : changes_(changes), limits_(limits) {}

std::size_t KeptPages::bytesHeld(const std::string& key, const KeptPage* page) {
  // Besides its key and reply an entry holds the map's node (with its link and hash) and bucket,
  // the recency list's node, the reply's record and its body's string, each with its shared count.
  constexpr std::size_t kOverhead = sizeof(Entries::value_type) + 3 * sizeof(void*) + 3 * sizeof(void*) +
                                    sizeof(KeptPage) + 2 * sizeof(long) + sizeof(std::string) + 2 * sizeof(long);
  std::size_t bytes = kOverhead + key.capacity();
  if (!page) return bytes;
  if (page->body) bytes += page->body->capacity();
  for (const auto& [name, value] : page->headers) {
    bytes += sizeof(std::pair<std::string, std::string>) + name.capacity() + value.capacity();
  }
  return bytes;
}

KeptPages::Shard& KeptPages::shardOf(const std::string& key) {
  return shards_[std::hash<std::string>{}(key) % kShards];
}

bool KeptPages::holdsLocked(Entry& entry, db::ChangeGroups follows, Clock::time_point now,
                            Clock::time_point& outdatedAt) {
  if (!entry.outdatedAt) {
    const KeptPage& page = *entry.page;
    if (std::optional<Clock::time_point> changed = changes_.firstChangeAfter(page.seq, follows)) {
      entry.outdatedAt = *changed;
    } else if (now - page.builtAt >= limits_.maxAge) {
      entry.outdatedAt = page.builtAt + limits_.maxAge;
    } else {
      return true;
    }
  }
  outdatedAt = *entry.outdatedAt;
  return false;
}

db::Outdated KeptPages::outdatedOf(const Entry& entry, bool renewing, Clock::time_point outdatedAt) {
  // A reply holds every change up to its number; which of the later ones concern it is not known.
  return db::Outdated{
      .renewing = renewing, .previousKept = true, .firstMissing = entry.page->seq + 1, .outdatedAt = outdatedAt};
}

KeptPages::Look KeptPages::look(const std::string& key, db::ChangeGroups follows, uint64_t mustSee) {
  Shard& shard = shardOf(key);
  std::unique_lock lock(shard.mutex);
  for (bool waited = false;; waited = true) {
    auto it = shard.entries.find(key);
    if (it == shard.entries.end()) {
      it = insertLocked(shard, key);
      it->second.renewing = true;
      trimLocked(shard);
      return {Use::Renew, nullptr};
    }
    Entry& entry = it->second;
    touchLocked(shard, entry);
    if (!entry.page) return {Use::Build, nullptr};  // its first build is still running
    const Clock::time_point now = Clock::now();
    Clock::time_point outdatedAt;
    if (holdsLocked(entry, follows, now, outdatedAt)) return {Use::Serve, entry.page};
    switch (db::renewalFor(outdatedOf(entry, entry.renewing, outdatedAt), mustSee, now, limits_.standIn)) {
      case db::Renewal::Renew:
        entry.renewing = true;
        entry.sentAhead = {};  // whoever was sent ahead, the renewal has begun
        return {Use::Renew, nullptr};
      case db::Renewal::StandIn:
        return {Use::Previous, entry.page};
      case db::Renewal::Fresher:
        return {Use::Build, nullptr};
      case db::Renewal::Wait:
        break;
    }
    if (waited) return {Use::Build, nullptr};  // the renewal did not come in time
    shard.renewed.wait_for(lock, limits_.renewalWait, [&] {
      auto now = shard.entries.find(key);
      return now == shard.entries.end() || !now->second.renewing;
    });
  }
}

KeptPages::Look KeptPages::peek(const std::string& key, db::ChangeGroups follows, uint64_t mustSee) {
  Shard& shard = shardOf(key);
  std::lock_guard lock(shard.mutex);
  auto it = shard.entries.find(key);
  if (it == shard.entries.end() || !it->second.page) return {Use::Build, nullptr};
  Entry& entry = it->second;
  const Clock::time_point now = Clock::now();
  Clock::time_point outdatedAt;
  if (holdsLocked(entry, follows, now, outdatedAt)) {
    touchLocked(shard, entry);
    return {Use::Serve, entry.page};
  }
  if (!entry.renewing && now - entry.sentAhead >= kAheadLapse) {
    entry.sentAhead = now;
    return {Use::Ahead, nullptr};
  }
  // A request is on its way to renew it.
  if (db::renewalFor(outdatedOf(entry, true, outdatedAt), mustSee, now, limits_.standIn) != db::Renewal::StandIn) {
    return {Use::Build, nullptr};
  }
  touchLocked(shard, entry);
  return {Use::Previous, entry.page};
}

void KeptPages::finish(const std::string& key, std::optional<KeptPage> page) {
  Shard& shard = shardOf(key);
  {
    std::lock_guard lock(shard.mutex);
    auto it = shard.entries.find(key);
    const std::size_t bytes = bytesHeld(key, page ? &*page : nullptr);
    if (!page || bytes > limits_.maxBytes / kShards) {
      if (it != shard.entries.end()) dropLocked(shard, it);
    } else {
      if (it == shard.entries.end()) it = insertLocked(shard, key);
      Entry& entry = it->second;
      // A renewal that started later may already have kept a newer reply.
      if (!entry.page || entry.page->seq <= page->seq) {
        shard.bytes = shard.bytes - entry.bytes + bytes;
        entry.bytes = bytes;
        entry.page = std::make_shared<const KeptPage>(std::move(*page));
        entry.outdatedAt.reset();
      }
      entry.renewing = false;
      trimLocked(shard);
    }
  }
  shard.renewed.notify_all();
}

KeptPages::Entries::iterator KeptPages::insertLocked(Shard& shard, const std::string& key) {
  auto it = shard.entries.emplace(key, Entry{}).first;
  shard.recent.push_front(&it->first);
  it->second.recent = shard.recent.begin();
  it->second.bytes = bytesHeld(it->first, nullptr);
  shard.bytes += it->second.bytes;
  return it;
}

void KeptPages::touchLocked(Shard& shard, Entry& entry) {
  shard.recent.splice(shard.recent.begin(), shard.recent, entry.recent);
}

void KeptPages::dropLocked(Shard& shard, Entries::iterator it) {
  shard.bytes -= it->second.bytes;
  shard.recent.erase(it->second.recent);
  shard.entries.erase(it);
}

void KeptPages::trimLocked(Shard& shard) {
  const std::size_t maxEntries = std::max<std::size_t>(limits_.maxEntries / kShards, 1);
  const std::size_t maxBytes = limits_.maxBytes / kShards;
  while (shard.entries.size() > 1 && (shard.entries.size() > maxEntries || shard.bytes > maxBytes)) {
    dropLocked(shard, shard.entries.find(*shard.recent.back()));
  }
}

std::size_t KeptPages::size() const {
  std::size_t total = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    total += shard.entries.size();
  }
  return total;
}

std::size_t KeptPages::bytes() const {
  std::size_t total = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    total += shard.bytes;
  }
  return total;
}

}  // namespace vt::app
