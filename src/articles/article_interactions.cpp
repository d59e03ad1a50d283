#include "articles/article_interactions.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <vector>

#include "core/config/config_store.h"
#include "db/convert.h"
#include "core/web/request_helpers.h"
#include "platform/base/utf8.h"
#include "services/item_files/row_field.h"
#include "services/listing/sql_helpers.h"
#include "services/records/article_records.h"

namespace vt {

namespace {

// The ids among `ids` on which the voter holds a row of `table`; one statement for all of them.
std::set<int64_t> votedComments(SqlRunner* db, std::string_view table, const Voter& voter,
                                const std::vector<int64_t>& ids) {
  std::set<int64_t> out;
  if (ids.empty()) return out;
  std::string key = voter.guest() ? std::string(utf8::trimSpace(voter.anonKey)) : "";
  if (voter.guest() && key.empty()) return out;
  SqlArgs args{voter.guest() ? Value(key) : Value(voter.userID)};
  args.insert(args.end(), ids.begin(), ids.end());
  auto rows = db->GetAllPrepared("SELECT comment_id FROM " + std::string(table) + " WHERE " +
                                     (voter.guest() ? "anon_key" : "user_id") + " = ? AND comment_id IN (" +
                                     sqlPlaceholders(ids) + ")",
                                 args);
  if (!rows) return out;
  for (const Row& row : *rows) out.insert(toInt64(rowField(row, "comment_id")));
  return out;
}

bool trustForwarded() {
  auto config = GetConfig();
  return config && config->app.trustForwardedHost;
}

}  // namespace

bool articleIsPublished(SqlRunner* db, int64_t articleID) {
  auto row = db->GetRowPrepared("SELECT status FROM vt_articles WHERE id = ?", {articleID});
  return row && *row && toInt64(rowField(**row, "status")) == kArticlePublished;
}

Voter articleViewer(const std::optional<SessionUser>& viewer, std::string_view guestKey) {
  if (viewer) return {viewer->ID, ""};
  return {0, std::string(guestKey)};
}

List articleLoadVisibleComments(SqlRunner* db, int64_t articleID, const Voter& viewer) {
  List out;
  if (!db) return out;
  auto rows = db->GetAllPrepared(
      "SELECT c.id, c.content, c.status, c.created_at, c.like_count, c.dislike_count, c.behavior_score, u.username "
      "FROM vt_article_comments c LEFT JOIN vt_users u ON u.id = c.user_id "
      "WHERE c.article_id = ? AND (c.status = 1 OR (c.status = 2 AND c.user_id = ?)) "
      "ORDER BY c.created_at DESC, c.id DESC LIMIT ?",
      {articleID, viewer.guest() ? int64_t{0} : viewer.userID, int64_t{kArticlePageCommentLimit}});
  if (!rows) return out;
  std::vector<int64_t> ids;
  for (const Row& row : *rows) ids.push_back(toInt64(rowField(row, "id")));
  std::set<int64_t> liked = votedComments(
      db, viewer.guest() ? kArticleCommentVoteTables.guestLike : kArticleCommentVoteTables.userLike, viewer, ids);
  std::set<int64_t> disliked = votedComments(
      db, viewer.guest() ? kArticleCommentVoteTables.guestDislike : kArticleCommentVoteTables.userDislike, viewer, ids);
  for (const Row& row : *rows) {
    int64_t id = toInt64(rowField(row, "id"));
    out.push_back(Map{{"ID", id},
                      {"Content", toString(rowField(row, "content"))},
                      {"CreatedAt", toInt64(rowField(row, "created_at"))},
                      {"Username", toString(rowField(row, "username"))},
                      {"LikeCount", toInt64(rowField(row, "like_count"))},
                      {"DislikeCount", toInt64(rowField(row, "dislike_count"))},
                      {"BehaviorScore", std::max<int64_t>(0, toInt64(rowField(row, "behavior_score")))},
                      {"Liked", liked.contains(id)},
                      {"Disliked", disliked.contains(id)},
                      {"Pending", toInt64(rowField(row, "status")) == 2}});
  }
  return out;
}

bool recordArticleView(SqlRunner* db, int64_t articleID, const std::optional<SessionUser>& viewer,
                       const http::Request& req, std::string_view guestKey) {
  if (!db) return false;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const int64_t windowStart = now - kArticleViewWindowSeconds;
  const std::string ip = getClientIP(req, trustForwarded());
  const std::string key(utf8::trimSpace(guestKey));
  auto seen = viewer ? db->GetOnePrepared(
                           "SELECT COUNT(*) FROM vt_article_view_logs WHERE article_id = ? AND user_id = ? AND "
                           "created_at > ?",
                           {articleID, viewer->ID, windowStart})
                     : db->GetOnePrepared(
                           "SELECT COUNT(*) FROM vt_article_view_logs WHERE article_id = ? AND user_id IS NULL AND "
                           "created_at > ? AND (ip = ? OR (? <> '' AND anon_key = ?))",
                           {articleID, windowStart, ip, key, key});
  if (!seen || toInt64(*seen) > 0) return false;
  auto inserted = db->InsertPrepared(
      "INSERT INTO vt_article_view_logs (article_id, user_id, ip, anon_key, created_at) VALUES (?, ?, ?, ?, ?)",
      {articleID, viewer ? Value(viewer->ID) : Value(), ip, viewer ? std::string() : key, now});
  if (!inserted) return false;
  (void)adjustArticleCounter(*db, articleID, ArticleCounter::Views, true);
  return true;
}

}  // namespace vt
