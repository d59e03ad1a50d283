#pragma once
// The item page's dictionary entries and tags, kept per item between views (see KeptReads):
// they change only with item saves, back-office item, tag and dictionary edits, which all note
// a catalogue write.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/sql_runner.h"
#include "platform/base/value.h"
#include "stores/dicts/dict_choices.h"
#include "stores/tags/tag_record.h"

namespace vt::catalogue {

struct ItemFacets {
  std::vector<Row> categories;  // shown entries: name_zh, name_en, slug
  std::vector<Row> databases;   // shown entries: name_zh, slug
  std::vector<stores::TagLabel> tags;
  std::set<std::string> enabledTagKeys;           // those of tags whose registry tag is enabled
  std::optional<stores::DictNames> language, os;  // none when unset, missing or disabled
};

// The facets of the item with that main language and system, shared with the other views that
// read them while kept; a failed read is an error.
Result<std::shared_ptr<const ItemFacets>> keptItemFacets(db::SqlRunner& db, int64_t itemID, int64_t languageID,
                                                         int64_t osID);

}  // namespace vt::catalogue
