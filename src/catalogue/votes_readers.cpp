// The guest vote key and the small readers shared by the vote endpoints and the item page.
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "catalogue/row_column.h"
#include "catalogue/votes.h"
#include "core/brand/text_util.h"
#include "core/config/config_store.h"
#include "core/db/convert.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"

namespace vt {

namespace {

constexpr int64_t kVoteCookieMaxAge = 31536000;

std::string newVoteAnonKey() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) == 1) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
      key += kHex[b >> 4];
      key += kHex[b & 15];
    }
    return key;
  }
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return ("f" + strf("%llx", static_cast<unsigned long long>(nanos.count()))).substr(0, 64);
}

bool rowExists(SqlRunner* db, const std::string& sql, const SqlArgs& args) {
  if (!db) return false;
  auto row = db->GetRowPrepared(sql, args);
  return row && *row;
}

VoteFlags flags(SqlRunner* db, std::string_view likeTable, std::string_view dislikeTable, std::string_view voterColumn,
                const Value& voter, std::string_view targetColumn, int64_t targetID) {
  auto probe = [&](std::string_view table) {
    return rowExists(db, "SELECT 1 AS o FROM " + std::string(table) + " WHERE " + std::string(voterColumn) + " = ? AND " +
                             std::string(targetColumn) + " = ?",
                     {voter, targetID});
  };
  return {probe(likeTable), probe(dislikeTable)};
}

}  // namespace

std::string usableVoteAnonKey(const http::Request& req) {
  auto cookie = req.cookie(kVoteAnonCookie);
  if (!cookie) return "";
  std::string_view key = utf8::trimSpace(*cookie);
  return key.size() >= 16 && key.size() <= 64 ? std::string(key) : "";
}

std::string ensureVoteAnonKey(http::Response& res, const http::Request& req) {
  if (std::string key = usableVoteAnonKey(req); !key.empty()) return key;
  std::string key = newVoteAnonKey();
  http::Cookie cookie;
  cookie.name = std::string(kVoteAnonCookie);
  cookie.value = key;
  cookie.maxAge = kVoteCookieMaxAge;
  cookie.httpOnly = true;
  cookie.sameSite = http::SameSite::Lax;
  res.setCookie(cookie);
  return key;
}

VoteFlags userVoteFlags(SqlRunner* db, int64_t userID, int64_t itemID) {
  return flags(db, "vt_item_likes", "vt_item_dislikes", "user_id", userID, "item_id", itemID);
}

VoteFlags guestVoteFlags(SqlRunner* db, std::string_view key, int64_t itemID) {
  std::string_view k = utf8::trimSpace(key);
  if (k.empty()) return {};
  return flags(db, "vt_item_like_guests", "vt_item_dislike_guests", "anon_key", k, "item_id", itemID);
}

VoteFlags userCommentVoteFlags(SqlRunner* db, int64_t userID, int64_t commentID) {
  return flags(db, "vt_comment_likes", "vt_comment_dislikes", "user_id", userID, "comment_id", commentID);
}

VoteFlags guestCommentVoteFlags(SqlRunner* db, std::string_view key, int64_t commentID) {
  std::string_view k = utf8::trimSpace(key);
  if (k.empty()) return {};
  return flags(db, "vt_comment_like_guests", "vt_comment_dislike_guests", "anon_key", k, "comment_id", commentID);
}

ItemVoteCounts fetchItemVoteCounts(SqlRunner* db, int64_t itemID) {
  if (!db) return {};
  auto row = db->GetRowPrepared("SELECT like_count, dislike_count FROM vt_items WHERE id = ?", {itemID});
  if (!row || !*row) return {};
  return {toInt64(column(**row, "like_count")), toInt64(column(**row, "dislike_count"))};
}

bool verifyPublishedCommentOnItem(SqlRunner* db, int64_t itemID, int64_t commentID) {
  return rowExists(db,
                   "SELECT c.id FROM vt_item_comments c INNER JOIN vt_items i ON i.id = c.item_id "
                   "WHERE c.id = ? AND c.item_id = ? AND c.status = 1 AND i.status = 2",
                   {commentID, itemID});
}

Status updateCommentBehaviorScore(SqlRunner* db, int64_t commentID, int delta) {
  auto r = db->UpdatePrepared("UPDATE vt_item_comments SET behavior_score = behavior_score + ?, updated_at = ? WHERE id = ?",
                              {int64_t{delta}, static_cast<int64_t>(std::time(nullptr)), commentID});
  if (!r) return std::unexpected(r.error());
  return {};
}

bool voteMySQLDuplicateErr(const Error* err) {
  return err && (err->message.find("1062") != std::string::npos ||
                 err->message.find("Duplicate entry") != std::string::npos);
}

void logVoteDBErr(std::string_view label, int64_t targetID, int64_t userID, const Error& err) {
  auto config = GetConfig();
  if (!config || !config->app.debug) return;
  logf("[vote] %s item_id=%lld user_id=%lld err=%s", std::string(label).c_str(), static_cast<long long>(targetID),
       static_cast<long long>(userID), err.message.c_str());
}

}  // namespace vt
