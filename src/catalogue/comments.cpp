#include "catalogue/comments.h"

#include <ctime>

#include <boost/json.hpp>

#include "catalogue/item_path_ids.h"
#include "catalogue/item_published.h"
#include "core/chrome/json_fields.h"
#include "core/db/database.h"
#include "core/i18n/translate.h"
#include "core/session/session_user.h"
#include "core/settings/site_settings.h"
#include "core/web/json_reply.h"
#include "platform/base/utf8.h"
#include "services/captcha/captcha.h"
#include "services/markdown/markdown.h"

namespace vt {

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

void handleAPIItemCommentByID(http::Response& res, const http::Request& req, int64_t itemID) {
  auto user = GetSessionUser(req);
  if (!user) return jsonMsg(res, 401, false, T("please_login"));
  if (req.body.size() > kCommentBodyMaxBytes) return jsonMsg(res, 400, false, T("error_invalid_request"));
  auto body = decodeCommentRequest(req.body);
  if (!body) return jsonMsg(res, 400, false, T("error_invalid_request"));
  if (!VerifyCaptcha(utf8::trimSpace(body->captchaKey), utf8::trimSpace(body->captcha))) {
    return jsonMsg(res, 400, false, T("error_captcha_invalid"));
  }
  std::string content = cutToBytesAtRune(SanitizePlainText(body->content), kCommentMaxBytes);
  if (content.empty()) return jsonMsg(res, 400, false, T("comment_body_empty"));

  auto db = GetDB();
  if (!db) return jsonMsg(res, 500, false, "db");
  if (!isPublishedItem(db.get(), itemID)) return jsonMsg(res, 404, false, T("item_not_found"));
  const int64_t status = siteConfigInt(db.get(), "comment_moderation", 0) == 1 ? 2 : 1;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  auto inserted = db->InsertPrepared(
      "INSERT INTO vt_item_comments (item_id, user_id, content, status, behavior_score, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, 0, ?, ?)",
      {itemID, user->ID, content, status, now, now});
  if (!inserted) return jsonMsg(res, 500, false, T("error_invalid_request"));
  jsonPayload(res, true,
              Map{{"status", status},
                  {"message", T(status == 2 ? "comment_posted_pending" : "comment_posted_visible")}});
}

void commentRoute(http::Request& req, http::Response& res, int64_t itemID) {
  if (req.method != "POST") return res.error(405, "method");
  if (itemID <= 0) return jsonMsg(res, 400, false, T("error_invalid_request"));
  handleAPIItemCommentByID(res, req, itemID);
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

void HandleAPISoftItemCommentPost(http::Request& req, http::Response& res) {
  commentRoute(req, res, itemIDFromRefPath(req));
}

void HandleAPIItemCommentPost(http::Request& req, http::Response& res) {
  commentRoute(req, res, itemIDFromNumericPath(req));
}

}  // namespace vt
