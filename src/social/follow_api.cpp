/*
 * Answers the JSON calls that follow, unfollow or ask about another member. FollowedAccount and
 * the follow handler decode the body with the same function, so both see the same target. The
 * handler refuses a bad target, makes sure the account exists, and then adds or removes the
 * follow. Missing follow tables give the follow call an error with its own tip, while the status
 * call reports them as data.
 */
#include <ctime>
#include <optional>

#include "core/chrome/json_fields.h"
#include "core/i18n/translate.h"
#include "core/session/named_account.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/utf8.h"
#include "social/follows.h"
#include "social/social_shared.h"
#include "stores/users/user_follows.h"
#include "stores/users/user_reads.h"

namespace vt::social {

using namespace vt::db;
using namespace vt::core;

namespace {

struct FollowRequest {
  // 0 names no account; the handler refuses ids below 1.
  int64_t userID = 0;
  bool follow = false;  // absent: an unfollow
};

Result<FollowRequest> decodeFollowRequest(std::string_view body) {
  auto obj = json_fields::parseObject(body);
  if (!obj) return std::unexpected(obj.error());
  FollowRequest out;
  if (auto st = json_fields::readInt(*obj, "user_id", out.userID); !st) return std::unexpected(st.error());
  if (auto st = json_fields::readBool(*obj, "follow", out.follow); !st) return std::unexpected(st.error());
  return out;
}

// Without the follow tables the feature shows its tip; any other failure is the site's error.
void answerDBFailure(const http::Request& req, http::Response& res, const Error& err) {
  respondError(req, res, isTableMissing(err) ? err.shownAs(ErrorKind::Unavailable, "follow_err_tables") : err);
}

}  // namespace

int64_t FollowedAccount(const http::Request& req) {
  auto body = decodeFollowRequest(req.body);
  // A body that does not decode gives 0 here and no error; the handler decodes it again and
  // answers 400.
  return body ? body->userID : 0;
}

void HandleAPIUserFollow(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser& user = ctx.user();
  Database& db = ctx.db();
  auto body = decodeFollowRequest(req.body);
  if (!body) return jsonMsg(res, 400, false, T("follow_err_bad_json"));
  // Following oneself is refused together with impossible ids, before any database read.
  if (body->userID < 1 || body->userID == user.ID) return jsonMsg(res, 400, false, T("follow_err_user"));

  // The session's confirmation read whether the account exists (the route names it); only where
  // none did (the session read fresh) is it read here.
  const int64_t targetID = body->userID;
  // Three outcomes matter: true goes on, false ends in 404, and an empty optional means not known
  // yet, which must not be taken for false.
  std::optional<bool> exists = namedAccountExists(targetID);
  if (!exists) {
    auto read = stores::userExists(db, targetID);
    if (!read) return answerDBFailure(req, res, read.error());
    exists = *read;
  }
  if (!*exists) return jsonMsg(res, 404, false, T("follow_err_user"));
  if (body->follow) {
    // The start of the follow is stored in seconds since the epoch.
    Status added = stores::addFollow(db, user.ID, targetID, static_cast<int64_t>(std::time(nullptr)));
    if (!added) return answerDBFailure(req, res, added.error());
    return jsonPayload(res, true, Map{{"following", true}, {"message", T("follow_ok_on")}});
  }
  if (Status removed = stores::removeFollow(db, user.ID, targetID); !removed) {
    return answerDBFailure(req, res, removed.error());
  }
  jsonPayload(res, true, Map{{"following", false}, {"message", T("follow_ok_off")}});
}

void HandleAPIUserFollowStatus(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const int64_t target = parseInt64Clamped(utf8::trimmedCopy(req.query().get("user_id")));
  // The member's own id is not refused here, unlike in the follow call; it is simply looked up.
  if (target < 1) return jsonMsg(res, 400, false, T("follow_err_user"));
  auto following = stores::isFollowing(ctx.db(), ctx.user().ID, target);
  if (!following) {
    if (isTableMissing(following.error())) {
      // Still a success: tables_ready lets the caller tell a feature that is not set up from a
      // plain "not following".
      return jsonPayload(res, true, Map{{"following", false}, {"tables_ready", false}});
    }
    return respondError(req, res, following.error());
  }
  jsonPayload(res, true, Map{{"following", *following}, {"tables_ready", true}});
}

}  // namespace vt::social
