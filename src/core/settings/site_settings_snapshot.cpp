/*
 * Loads every stored setting into one map and keeps it as a shared read-only value. Both lookups
 * use the same kept entry, under the key "", so either one fills it for the other. Without kept
 * values, the first builds a fresh map and the second reads one row.
 */
#include "core/settings/site_settings_snapshot.h"

#include <memory>
#include <unordered_map>

#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "platform/base/ascii.h"
#include "stores/settings/setting_reads.h"

namespace vt::core {

using namespace db;

namespace {

// Keys lower-cased: the column's collation compares them without case.
using SettingValues = SiteSettingValues;

struct KeptSettings {
  // One entry is enough, because both lookups ask for the key "".
  explicit KeptSettings(KeptValues& kept)
      : reads(kept.changes(), 1, groupBit(ChangeGroup::Settings), kept.offPathReads(KeptKind::SiteSettings)) {}
  KeptReads<std::shared_ptr<const SettingValues>> reads;
};

Result<std::shared_ptr<const SettingValues>> readValues(SqlRunner& db) {
  auto records = stores::readAllSettings(db);
  if (!records) return std::unexpected(records.error());
  auto values = std::make_shared<SettingValues>();
  // Should two keys differ only in case, the record read later wins.
  for (stores::SettingRecord& record : *records)
    values->insert_or_assign(lowerAscii(record.key), std::move(record.value));
  return std::shared_ptr<const SettingValues>(std::move(values));
}

}  // namespace

Result<std::shared_ptr<const SiteSettingValues>> siteSettingValues(SqlRunner& db) {
  KeptSettings* kept = keptOf<KeptSettings>(db);
  if (!kept) return readValues(db);
  return kept->reads.getOrError("", [&db] { return readValues(db); });
}

Result<std::optional<std::string>> storedSiteSetting(SqlRunner& db, std::string_view key) {
  KeptSettings* kept = keptOf<KeptSettings>(db);
  // The key goes unchanged: here the column's collation does the caseless matching that lowerAscii
  // does for the map.
  if (!kept) return stores::readSettingValue(db, key);
  auto values = kept->reads.getOrError("", [&db] { return readValues(db); });
  if (!values) return std::unexpected(values.error());
  auto it = (*values)->find(lowerAscii(key));
  if (it == (*values)->end()) return std::optional<std::string>();
  return it->second;
}

}  // namespace vt::core
