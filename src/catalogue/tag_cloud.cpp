#include "catalogue/tag_cloud.h"

#include <optional>
#include <string>
#include <vector>

#include "catalogue/kept_reads.h"
#include "platform/base/utf8.h"
#include "stores/tags/tag_lists.h"

namespace vt::catalogue {

namespace {

Result<std::vector<CloudTag>> readTags(SqlRunner* db) {
  auto counts = stores::listTagCloud(*db);
  if (!counts) return std::unexpected(counts.error());
  std::vector<CloudTag> tags;
  for (const stores::CloudCount& c : *counts) {
    std::string key(utf8::trimmedCopy(c.key));
    if (key.empty()) continue;
    std::string label(utf8::trimmedCopy(c.label));
    if (label.empty()) label = key;
    tags.push_back({std::move(key), std::move(label), c.count});
  }
  return tags;
}

}  // namespace

Result<std::vector<CloudTag>> browseTagCloudTags(SqlRunner* db) {
  // The statement groups every published tag row: one read at a time.
  static KeptReads<std::vector<CloudTag>> kept(1);
  return kept.getOrError("", [db] { return readTags(db); });
}

}  // namespace vt::catalogue
