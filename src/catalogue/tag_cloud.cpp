#include "catalogue/tag_cloud.h"

#include <string>

#include "catalogue/browse_paths.h"
#include "db/kept/kept_reads.h"
#include "db/kept/kept_values.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "stores/tags/tag_lists.h"

namespace vt::catalogue {

using namespace vt::db;

namespace {

Result<std::shared_ptr<const List>> readEntries(SqlRunner* db) {
  auto counts = stores::listTagCloud(*db);
  if (!counts) return std::unexpected(counts.error());
  List entries;
  for (const stores::CloudCount& c : *counts) {
    std::string key(utf8::trimmedCopy(c.key));
    if (key.empty()) continue;
    std::string label(utf8::trimmedCopy(c.label));
    if (label.empty()) label = key;
    std::string url = std::string(kBrowsePath) + "?tag=" + http::queryEscape(key);
    entries.push_back(Map{
        {"Label", std::move(label)},
        {"Key", std::move(key)},
        {"Count", c.count},
        {"URL", std::move(url)},
        {"Active", false},
    });
  }
  return std::make_shared<const List>(std::move(entries));
}

struct KeptCloud {
  explicit KeptCloud(KeptValues& kept) : reads(kept.changes(), 1, groups(ChangeGroup::Items, ChangeGroup::Tags)) {}
  KeptReads<std::shared_ptr<const List>> reads;
};

}  // namespace

Result<std::shared_ptr<const List>> browseTagCloudEntries(SqlRunner* db) {
  // The statement groups every published tag row: one read at a time.
  KeptCloud* kept = keptOf<KeptCloud>(*db);
  if (!kept) return readEntries(db);
  return kept->reads.getOrError("", [db] { return readEntries(db); });
}

}  // namespace vt::catalogue
