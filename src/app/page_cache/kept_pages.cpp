#include "app/page_cache/kept_pages.h"

#include <algorithm>

namespace vt::app {

namespace {

// A request sent ahead to renew a reply has this long to begin before another one is sent.
constexpr std::chrono::milliseconds kAheadLapse{100};
// Each with its share of the bounds, so that the I/O threads rarely meet on one lock.
constexpr std::size_t kShards = 16;

}  // namespace

KeptPages::KeptPages(db::ChangeLog& changes, KeptPagesLimits limits)
    : changes_(changes),
      limits_(std::move(limits)),
      entries_({.shards = kShards,
                .maxEntries = limits_.maxEntries,
                .maxBytes = limits_.maxBytes,
                .bytesOf = bytesOf,
                .clock = limits_.clock ? limits_.clock : changes.clock()}) {}

std::size_t KeptPages::bytesOf(const std::shared_ptr<const KeptPage>& page) {
  // Besides its entry a reply holds its record and its body's string, each with its shared count.
  std::size_t bytes = sizeof(KeptPage) + 2 * sizeof(long) + sizeof(std::string) + 2 * sizeof(long);
  if (page->body) bytes += page->body->capacity();
  for (const auto& [name, value] : page->headers) {
    bytes += sizeof(std::pair<std::string, std::string>) + name.capacity() + value.capacity();
  }
  return bytes;
}

std::optional<KeptPages::Clock::time_point> KeptPages::stoppedHolding(const Entries::Entry& entry,
                                                                      db::ChangeGroups follows,
                                                                      Clock::time_point now) const {
  std::optional<Clock::time_point> changed = changes_.firstChangeAfter(entry.stamp.seq, follows);
  const Clock::time_point agedAt = entry.stamp.readAt + limits_.maxAge;
  if (now < agedAt) return changed;
  return changed ? std::min(*changed, agedAt) : agedAt;
}

db::Outdated KeptPages::outdatedOf(const Entries::Entry& entry, bool renewing, Clock::time_point outdatedAt) {
  // A reply holds every change up to its number; which of the later ones concern it is not known.
  return db::Outdated{
      .renewing = renewing, .previousKept = true, .firstMissing = entry.stamp.seq + 1, .outdatedAt = outdatedAt};
}

KeptPages::Look KeptPages::look(const std::string& key, db::ChangeGroups follows, uint64_t mustSee) {
  Entries::Locked at = entries_.lock(key);
  for (bool waited = false;; waited = true) {
    Entries::Entry* entry = at.find();
    if (!entry) {
      at.add().renewing = true;
      return {Use::Renew, nullptr};
    }
    at.touch();
    if (!entry->value) return {Use::Build, nullptr};  // its first build is still running
    const Clock::time_point now = entries_.now();
    const std::optional<Clock::time_point> outdatedAt = stoppedHolding(*entry, follows, now);
    if (!outdatedAt) return {Use::Serve, *entry->value};
    switch (db::renewalFor(outdatedOf(*entry, entry->renewing, *outdatedAt), mustSee, now, limits_.standIn)) {
      case db::Renewal::Renew:
        entry->renewing = true;
        entry->extra.at = {};  // whoever was sent ahead, the renewal has begun
        return {Use::Renew, nullptr};
      case db::Renewal::StandIn:
        return {Use::Previous, *entry->value};
      case db::Renewal::Fresher:
        return {Use::Build, nullptr};
      case db::Renewal::Wait:
        break;
    }
    if (waited) return {Use::Build, nullptr};  // the renewal did not come in time
    at.awaitRenewal(limits_.renewalWait);
  }
}

KeptPages::Look KeptPages::peek(const std::string& key, db::ChangeGroups follows, uint64_t mustSee) {
  Entries::Locked at = entries_.lock(key);
  Entries::Entry* entry = at.find();
  if (!entry || !entry->value) return {Use::Build, nullptr};
  const Clock::time_point now = entries_.now();
  const std::optional<Clock::time_point> outdatedAt = stoppedHolding(*entry, follows, now);
  if (!outdatedAt) {
    at.touch();
    return {Use::Serve, *entry->value};
  }
  if (!entry->renewing && now - entry->extra.at >= kAheadLapse) {
    entry->extra.at = now;
    return {Use::Ahead, nullptr};
  }
  // A request is on its way to renew it.
  if (db::renewalFor(outdatedOf(*entry, true, *outdatedAt), mustSee, now, limits_.standIn) != db::Renewal::StandIn) {
    return {Use::Build, nullptr};
  }
  at.touch();
  return {Use::Previous, *entry->value};
}

void KeptPages::finish(const std::string& key, std::optional<KeptPage> page) {
  if (page) {
    const db::KeptStamp built{page->seq, page->builtAt};
    entries_.keep(key, std::make_shared<const KeptPage>(std::move(*page)), built);
  } else {
    entries_.lock(key).drop();
  }
  entries_.endRenewal(key);
}

}  // namespace vt::app
