#pragma once
// The site-wide tag registry (vt_tags) and the tags of items and articles.
#include <cstdint>
#include <string>

namespace vt::stores {

enum class TagStatus : int64_t { Disabled = 0, Active = 1, Pending = 2 };

struct RegisteredTag {
  int64_t id = 0;
  TagStatus status = TagStatus::Active;
};

// A tag as an item or article shows it: the name as written there and the registry key.
struct TagLabel {
  int64_t owner = 0;  // the item or article, in lists over several of them
  std::string tag;
  std::string key;
};

}  // namespace vt::stores
