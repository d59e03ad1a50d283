#pragma once
// New comments on items and articles.
#include <cstdint>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "stores/comments/comment_record.h"

namespace vt::stores {

// The new comment's id; its score starts at 0.
[[nodiscard]] Result<int64_t> insertComment(db::SqlRunner& db, CommentTarget target, int64_t targetID, int64_t userID,
                                            std::string_view content, CommentStatus status, int64_t now);

}  // namespace vt::stores
