#include "services/comments/comment_post.h"

#include <ctime>

#include "core/chrome/json_fields.h"
#include "core/i18n/translate.h"
#include "core/settings/site_settings.h"
#include "core/web/json_reply.h"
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
  for (auto [key, field] : {std::pair{"content", &out.content}, std::pair{"captcha_key", &out.captchaKey},
                            std::pair{"captcha", &out.captcha}}) {
    if (auto st = json_fields::readString(*obj, key, *field); !st) return std::unexpected(st.error());
  }
  return out;
}

}  // namespace

std::string cutToBytesAtRune(std::string_view text, size_t maxBytes) {
  size_t end = 0;
  while (end < text.size()) {
    size_t n = utf8::decode(text.substr(end)).size;
    if (end + n > maxBytes) break;
    end += n;
  }
  return std::string(text.substr(0, end));
}

std::expected<PostedComment, CommentRefusal> readCommentPost(const http::Request& req,
                                                             const std::optional<SessionUser>& user) {
  if (!user) return std::unexpected(CommentRefusal{401, "please_login"});
  if (req.body.size() > kCommentBodyMaxBytes) return std::unexpected(CommentRefusal{400, "error_invalid_request"});
  auto body = decodeCommentRequest(req.body);
  if (!body) return std::unexpected(CommentRefusal{400, "error_invalid_request"});
  if (!VerifyCaptcha(utf8::trimSpace(body->captchaKey), utf8::trimSpace(body->captcha))) {
    return std::unexpected(CommentRefusal{400, "error_captcha_invalid"});
  }
  std::string content = cutToBytesAtRune(SanitizePlainText(body->content), kCommentMaxBytes);
  if (content.empty()) return std::unexpected(CommentRefusal{400, "comment_body_empty"});
  return PostedComment{user->ID, std::move(content)};
}

void storePostedComment(http::Response& res, SqlRunner* db, stores::CommentTarget target, int64_t targetID,
                        const PostedComment& comment) {
  using stores::CommentStatus;
  const CommentStatus status =
      siteConfigInt(db, "comment_moderation", 0) == 1 ? CommentStatus::Pending : CommentStatus::Visible;
  auto inserted = stores::insertComment(*db, target, targetID, comment.userID, comment.content, status,
                                        static_cast<int64_t>(std::time(nullptr)));
  if (!inserted) return jsonMsg(res, 500, false, T("error_invalid_request"));
  jsonPayload(res, true,
              Map{{"status", static_cast<int64_t>(status)},
                  {"message", T(status == CommentStatus::Pending ? "comment_posted_pending" : "comment_posted_visible")}});
}

}  // namespace vt::services
