#include "app/page_cache/kept_pages.h"

#include <algorithm>
#include <functional>

namespace vt::app {

KeptPages::KeptPages(db::ChangeLog& changes, KeptPagesLimits limits) : changes_(changes), limits_(limits) {}

KeptPages::Shard& KeptPages::shardOf(const std::string& key) {
  return shards_[std::hash<std::string>{}(key) % kShards];
}

KeptPages::Look KeptPages::look(const std::string& key, db::ChangeGroups follows, uint64_t mustSee) {
  Shard& shard = shardOf(key);
  std::lock_guard lock(shard.mutex);
  auto it = shard.entries.find(key);
  if (it == shard.entries.end()) {
    shard.recent.push_front(key);
    shard.entries.emplace(
        key, Entry{.page = nullptr, .bytes = key.size(), .renewing = true, .recent = shard.recent.begin()});
    shard.bytes += key.size();
    trimLocked(shard);
    return {Use::Renew, nullptr};
  }
  Entry& entry = it->second;
  shard.recent.splice(shard.recent.begin(), shard.recent, entry.recent);
  if (!entry.page) return {Use::Build, nullptr};  // its first build is still running
  const bool fresh =
      changes_.generation(follows) <= entry.page->seq && Clock::now() - entry.page->builtAt < limits_.maxAge;
  if (fresh) return {Use::Serve, entry.page};
  if (!entry.renewing) {
    entry.renewing = true;
    return {Use::Renew, nullptr};
  }
  // The previous reply lacks only changes this request need not see (none its writer made).
  if (entry.page->seq >= mustSee) return {Use::Previous, entry.page};
  return {Use::Build, nullptr};
}

std::shared_ptr<const KeptPage> KeptPages::peek(const std::string& key, db::ChangeGroups follows, uint64_t mustSee) {
  Shard& shard = shardOf(key);
  std::lock_guard lock(shard.mutex);
  auto it = shard.entries.find(key);
  if (it == shard.entries.end() || !it->second.page) return nullptr;
  Entry& entry = it->second;
  const bool fresh =
      changes_.generation(follows) <= entry.page->seq && Clock::now() - entry.page->builtAt < limits_.maxAge;
  if (!fresh && !(entry.renewing && entry.page->seq >= mustSee)) return nullptr;
  shard.recent.splice(shard.recent.begin(), shard.recent, entry.recent);
  return entry.page;
}

void KeptPages::finish(const std::string& key, std::optional<KeptPage> page) {
  Shard& shard = shardOf(key);
  std::lock_guard lock(shard.mutex);
  auto it = shard.entries.find(key);
  std::size_t bytes = key.size();
  if (page) {
    bytes += page->body ? page->body->size() : 0;
    for (const auto& [name, value] : page->headers) bytes += name.size() + value.size();
  }
  if (!page || bytes > limits_.maxBytes / kShards) {
    if (it != shard.entries.end()) dropLocked(shard, it);
    return;
  }
  if (it == shard.entries.end()) {
    shard.recent.push_front(key);
    it = shard.entries.emplace(key, Entry{.recent = shard.recent.begin()}).first;
  } else if (it->second.page && it->second.page->seq > page->seq) {
    // A renewal that started later already kept a newer reply.
    it->second.renewing = false;
    return;
  }
  Entry& entry = it->second;
  shard.bytes = shard.bytes - entry.bytes + bytes;
  entry.bytes = bytes;
  entry.page = std::make_shared<const KeptPage>(std::move(*page));
  entry.renewing = false;
  trimLocked(shard);
}

void KeptPages::dropLocked(Shard& shard, std::unordered_map<std::string, Entry>::iterator it) {
  shard.bytes -= it->second.bytes;
  shard.recent.erase(it->second.recent);
  shard.entries.erase(it);
}

void KeptPages::trimLocked(Shard& shard) {
  const std::size_t maxEntries = std::max<std::size_t>(limits_.maxEntries / kShards, 1);
  const std::size_t maxBytes = limits_.maxBytes / kShards;
  while (shard.entries.size() > 1 && (shard.entries.size() > maxEntries || shard.bytes > maxBytes)) {
    dropLocked(shard, shard.entries.find(shard.recent.back()));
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
