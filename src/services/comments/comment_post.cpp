/*
 * Turns the JSON body of a comment form into a stored comment and a reply. readCommentPost checks
 * the request and cleans the text without touching the database, storePostedComment chooses the
 * status and inserts the row, and postedCommentReply words the answer from that status. Callers
 * pass the result of each step on to the next.
 */
#include "services/comments/comment_post.h"

#include <ctime>

#include "core/chrome/json_fields.h"
#include "core/i18n/translate.h"
#include "core/settings/site_settings.h"
#include "platform/base/utf8.h"
#include "services/captcha/captcha.h"
#include "services/markdown/markdown.h"
#include "stores/comments/comment_writes.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

namespace {

struct CommentRequest {
  std::string content;
  std::string captchaKey;
  std::string captcha;
};

Result<CommentRequest> decodeCommentRequest(std::string_view body) {
  auto obj = json_fields::parseObject(body);
  if (!obj) return std::unexpected(obj.error());
  CommentRequest out;
  // Pairs each JSON key with the field it fills; the first one that cannot be read ends the
  // decoding.
  for (auto [key, field] : {std::pair{"content", &out.content}, std::pair{"captcha_key", &out.captchaKey},
                            std::pair{"captcha", &out.captcha}}) {
    if (auto st = json_fields::readString(*obj, key, *field); !st) return std::unexpected(st.error());
  }
  return out;
}

}  // namespace

// Never splits a character: "abcé" is five bytes, so with a limit of 4 the result is "abc".
std::string cutToBytesAtRune(std::string_view text, size_t maxBytes) {
  size_t end = 0;
  while (end < text.size()) {
    size_t n = utf8::decode(text.substr(end)).size;
    if (end + n > maxBytes) break;
    end += n;
  }
  return std::string(text.substr(0, end));
}

Result<PostedComment> readCommentPost(std::string_view body, int64_t userID) {
  auto posted = decodeCommentRequest(body);
  // The parser's own error is replaced by one general message key.
  if (!posted) return failInvalid("error_invalid_request");
  // Checking a non-empty answer uses up the captcha, so a post refused below for an empty text
  // needs a new one.
  if (!VerifyCaptcha(utf8::trimSpace(posted->captchaKey), utf8::trimSpace(posted->captcha))) {
    return failInvalid("error_captcha_invalid");
  }
  // Cleaned before it is cut, so the limit applies to the text that is stored, and a post that
  // cleaning leaves empty is refused.
  std::string content = cutToBytesAtRune(SanitizePlainText(posted->content), kCommentMaxBytes);
  if (content.empty()) return failInvalid("comment_body_empty");
  return PostedComment{userID, std::move(content)};
}

Result<stores::CommentStatus> storePostedComment(SqlRunner& db, stores::CommentTarget target, int64_t targetID,
                                                 const PostedComment& comment) {
  using stores::CommentStatus;
  // Only the value 1 holds comments back; a missing setting counts as 0 and publishes them at
  // once.
  const CommentStatus status =
      siteConfigInt(db, "comment_moderation", 0) == 1 ? CommentStatus::Pending : CommentStatus::Visible;
  auto inserted = stores::insertComment(db, target, targetID, comment.userID, comment.content, status,
                                        static_cast<int64_t>(std::time(nullptr)));
  if (!inserted) return std::unexpected(inserted.error());
  // Returned so that the reply matches what was stored, even if the setting changes meanwhile.
  return status;
}

Map postedCommentReply(stores::CommentStatus status) {
  const bool pending = status == stores::CommentStatus::Pending;
  return Map{{"status", static_cast<int64_t>(status)},
             {"message", T(pending ? "comment_posted_pending" : "comment_posted_visible")}};
}

}  // namespace vt::services
