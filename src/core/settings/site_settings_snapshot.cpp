#include "core/settings/site_settings_snapshot.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "db/database.h"
#include "platform/base/ascii.h"
#include "stores/settings/setting_reads.h"

namespace vt::core {

using namespace db;

namespace {

using Clock = std::chrono::steady_clock;
// Keys lower-cased: the column's collation compares them without case.
using SettingValues = std::unordered_map<std::string, std::string>;

struct Snapshot {
  std::weak_ptr<Database> source;
  uint64_t writes = 0;
  Clock::time_point readAt;
  std::shared_ptr<const SettingValues> values;
};

std::atomic<uint64_t> writeCount{0};
std::mutex snapshotMutex;
Snapshot snapshot;  // guarded by snapshotMutex
// Held while the snapshot is read again, so that requests finding it outdated wait for one read.
std::mutex refillMutex;

std::shared_ptr<const SettingValues> freshValues(const Database* published) {
  std::lock_guard lock(snapshotMutex);
  if (!snapshot.values || snapshot.source.lock().get() != published ||
      snapshot.writes != writeCount.load() || Clock::now() - snapshot.readAt >= kSiteSettingsMaxAge) {
    return nullptr;
  }
  return snapshot.values;
}

Result<std::shared_ptr<const SettingValues>> publishedValues(const std::shared_ptr<Database>& published) {
  if (auto values = freshValues(published.get())) return values;
  std::lock_guard refill(refillMutex);
  if (auto values = freshValues(published.get())) return values;
  // Taken before the read: a write committed while it runs leaves the snapshot outdated.
  const uint64_t writes = writeCount.load();
  const Clock::time_point readAt = Clock::now();
  auto records = stores::readAllSettings(*published);
  if (!records) return std::unexpected(records.error());
  auto values = std::make_shared<SettingValues>();
  for (stores::SettingRecord& record : *records) values->insert_or_assign(lowerAscii(record.key), std::move(record.value));
  std::lock_guard lock(snapshotMutex);
  snapshot = Snapshot{published, writes, readAt, values};
  return values;
}

}  // namespace

Result<std::optional<std::string>> storedSiteSetting(SqlRunner& db, std::string_view key) {
  std::shared_ptr<Database> published = GetDB();
  if (static_cast<SqlRunner*>(published.get()) != &db) return stores::readSettingValue(db, key);
  auto values = publishedValues(published);
  if (!values) return std::unexpected(values.error());
  auto it = (*values)->find(lowerAscii(key));
  if (it == (*values)->end()) return std::optional<std::string>();
  return it->second;
}

void noteSiteSettingsWrite() { writeCount.fetch_add(1); }

}  // namespace vt::core
