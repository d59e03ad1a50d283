#pragma once
// The item page's dictionary entries and tags, kept per item between views (see
// db/kept/kept_reads.h): renewed when the item's own rows or a dictionary change.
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
  std::vector<stores::DictEntry> categories, databases;  // the shown entries
  std::vector<stores::TagLabel> tags;
  std::set<std::string> enabledTagKeys;           // those of tags whose registry tag is enabled
  std::optional<stores::DictNames> language, os;  // none when unset, missing or disabled
};

// The facets of the item with that main language and system, shared with the other views that
// read them while kept; a failed read is an error.
Result<std::shared_ptr<const ItemFacets>> keptItemFacets(db::SqlRunner& db, int64_t itemID, int64_t languageID,
                                                         int64_t osID);

}  // namespace vt::catalogue
