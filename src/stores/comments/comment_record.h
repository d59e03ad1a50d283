#pragma once
// The comments on items and articles: one table per target, the same status codes.
#include <cstdint>

namespace vt::stores {

enum class CommentTarget { Item, Article };

// Stored codes of the status column; the back office may also set 3 (hidden).
enum class CommentStatus : int64_t { Visible = 1, Pending = 2, Hidden = 3 };

}  // namespace vt::stores
