#pragma once
// The body of a posted comment, shared by item and article comments: a small JSON record with
// the text and a captcha answer. The captcha is tested before the text, and the text is reduced
// to plain text and cut to the stored size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sql_runner.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "stores/comments/comment_record.h"

namespace vt::services {

// The largest body a comment route takes (declared on the route).
inline constexpr size_t kCommentBodyMaxBytes = 16384;
inline constexpr size_t kCommentMaxBytes = 8000;

// The longest run of whole characters from the start of the text that fits in maxBytes.
std::string cutToBytesAtRune(std::string_view text, size_t maxBytes);

struct PostedComment {
  int64_t userID = 0;
  std::string content;  // cleaned
};

// The poster and the cleaned text of a posted body, or why it is refused: InvalidInput with the
// message key "error_invalid_request", "error_captcha_invalid" or "comment_body_empty".
[[nodiscard]] Result<PostedComment> readCommentPost(std::string_view body, int64_t userID);

// Stores the comment on the target: visible, or held for review while the site setting
// comment_moderation is 1. Returns the stored status.
[[nodiscard]] Result<stores::CommentStatus> storePostedComment(db::SqlRunner& db, stores::CommentTarget target,
                                                               int64_t targetID, const PostedComment& comment);

// The reply's data: the stored status and the message saying whether it shows or awaits review.
Map postedCommentReply(stores::CommentStatus status);

}  // namespace vt::services
