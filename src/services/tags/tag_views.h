#pragma once
// The tag chips of tag-hub cards: each tag of an item or article linked to its own hub while the
// tag is enabled (a tag that is not has an empty hub, so its chip is plain).
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/value.h"

namespace vt::services {

enum class TagHubKind { Item, Article };

// "/tag/" followed by the trimmed key escaped as one path segment.
std::string tagHubPath(std::string_view key);

// Tag views (Tag, Key, URL) of each id, in the order and with the fallbacks of LoadItemTags and
// LoadArticleTags; tags without a key are skipped, and a tag that is not enabled has an empty URL.
// Runs at most three statements for any number of ids; ids without tags are absent.
std::map<int64_t, List> tagHubTagViews(db::SqlRunner& db, std::span<const int64_t> ids, TagHubKind kind);

}  // namespace vt::services
