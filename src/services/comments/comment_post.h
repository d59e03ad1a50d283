#pragma once
// The body of a posted comment, shared by item and article comments: a small JSON record with
// the text and a captcha answer. The captcha is tested before the text, and the text is reduced
// to plain text and cut to the stored size.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/session/session_user.h"
#include "db/sql_runner.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "stores/comments/comment_record.h"

namespace vt::services {

inline constexpr size_t kCommentBodyMaxBytes = 16384;
inline constexpr size_t kCommentMaxBytes = 8000;

// The longest run of whole characters from the start of the text that fits in maxBytes.
std::string cutToBytesAtRune(std::string_view text, size_t maxBytes);

struct CommentRefusal {
  int status;
  // "please_login", "error_invalid_request", "error_captcha_invalid" or "comment_body_empty"
  std::string_view messageKey;
};

struct PostedComment {
  int64_t userID = 0;
  std::string content;  // cleaned
};

// The signed-in poster (`user`, none for a guest) and the cleaned text of the request's body, or
// why it is refused.
[[nodiscard]] std::expected<PostedComment, CommentRefusal> readCommentPost(const http::Request& req,
                                                             const std::optional<core::SessionUser>& user);

// Stores the comment on the target (visible, or held for review while the site setting
// comment_moderation is 1) and answers with the stored status and the message saying whether it
// shows or awaits review; a failed insert is answered 500.
void storePostedComment(http::Response& res, db::SqlRunner* db, stores::CommentTarget target, int64_t targetID,
                        const PostedComment& comment);

}  // namespace vt::services
