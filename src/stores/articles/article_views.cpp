/*
 * Logs article views in batches and adds them to the articles' counters. For a check against the
 * log to hold until the new views are in, one transaction has to call lockArticlesForViews first,
 * then loggedViewsOfVisitors, then insertArticleViews. The counter is a separate statement, so log
 * and counter agree only when the caller runs both in the same transaction.
 */
#include "stores/articles/article_views.h"

#include <utility>

#include "db/convert.h"
#include "stores/shared/placeholders.h"

namespace vt::stores {

using namespace vt::db;

namespace {

// "(?,?),(?,?)..." for n pairs.
std::string pairPlaceholders(std::size_t n) {
  // Two pairs give "(?,?),(?,?)"; none give an empty text, which is no valid IN list, so the
  // caller skips empty kinds.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ",(?,?)" : "(?,?)";
  return out;
}

}  // namespace

Result<std::set<int64_t>> lockArticlesForViews(SqlRunner& tx, const std::set<int64_t>& ids) {
  std::set<int64_t> found;
  // MySQL rejects an empty IN list, so no ids means no statement and no locks.
  if (ids.empty()) return found;
  SqlArgs args(ids.begin(), ids.end());
  auto rows =
      tx.GetAllPrepared("SELECT id FROM vt_articles WHERE id IN (" + placeholders(ids.size()) + ") FOR UPDATE", args);
  if (!rows) return std::unexpected(rows.error());
  // Ids without an article return no row and are simply absent from the result.
  for (const Row& row : *rows) found.insert(toInt64(row.at("id")));
  return found;
}

Result<std::vector<ArticleView>> loggedViewsOfVisitors(SqlRunner& db, std::span<const ArticleView> views,
                                                       int64_t since) {
  // One range per visitor on the index of its kind, (article, user / address / key, time).
  SqlArgs members, addresses, keys;
  for (const ArticleView& view : views) {
    // A member is matched by id alone; the address and key of the view are not looked at.
    if (view.userID) {
      members.insert(members.end(), {view.articleID, *view.userID});
      continue;
    }
    addresses.insert(addresses.end(), {view.articleID, view.ip});
    // A guest's view can stand in both lists, so one logged row may come back twice, once by
    // address and once by key. Callers must not take the number of results as a number of views.
    if (!view.guestKey.empty() && !view.newGuestKey) keys.insert(keys.end(), {view.articleID, view.guestKey});
  }
  std::vector<ArticleView> logged;
  // A statement per kind: the optimiser reads a list of (article, visitor) pairs on one index as
  // ranges, but scans the whole log for an OR of such lists.
  const std::pair<std::string_view, const SqlArgs*> kinds[] = {
      {"user_id IS NOT NULL AND (article_id, user_id) IN (", &members},
      {"user_id IS NULL AND (article_id, ip) IN (", &addresses},
      {"user_id IS NULL AND anon_key <> '' AND (article_id, anon_key) IN (", &keys},
  };
  for (const auto& [condition, pairs] : kinds) {
    if (pairs->empty()) continue;
    std::string sql =
        "SELECT article_id, user_id, ip, anon_key, created_at FROM vt_article_view_logs WHERE created_at > ? AND ";
    sql += condition;
    // The list is flat with two values per pair: six values make three pairs.
    sql += pairPlaceholders(pairs->size() / 2);
    sql += ")";
    // The time is bound first because its placeholder stands before the pairs in the SQL.
    SqlArgs args{since};
    args.insert(args.end(), pairs->begin(), pairs->end());
    auto rows = db.GetAllPrepared(sql, args);
    if (!rows) return std::unexpected(rows.error());
    for (const Row& row : *rows) {
      // NULL marks a guest and stays an empty optional rather than turning into user id 0.
      const Value& user = row.at("user_id");
      logged.push_back({.articleID = toInt64(row.at("article_id")),
                        .userID = user.isNull() ? std::nullopt : std::optional(toInt64(user)),
                        .ip = toString(row.at("ip")),
                        .guestKey = toString(row.at("anon_key")),
                        .createdAt = toInt64(row.at("created_at"))});
    }
  }
  return logged;
}

Status insertArticleViews(SqlRunner& db, std::span<const ArticleView> views) {
  // VALUES without a row would be invalid SQL, so an empty batch succeeds without a statement.
  if (views.empty()) return {};
  std::string sql = "INSERT INTO vt_article_view_logs (article_id, user_id, ip, anon_key, created_at) VALUES ";
  SqlArgs args;
  args.reserve(views.size() * 5);
  for (std::size_t i = 0; i < views.size(); ++i) {
    const ArticleView& view = views[i];
    sql += i ? ",(?,?,?,?,?)" : "(?,?,?,?,?)";
    // These five values follow the column list above; a guest's user id is bound as NULL, which
    // the guest lookups test for.
    args.insert(args.end(),
                {view.articleID, view.userID ? Value(*view.userID) : Value(), view.ip, view.guestKey, view.createdAt});
  }
  auto inserted = db.InsertPrepared(sql, args);
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

// The sum is made in the database, so concurrent additions do not overwrite each other as a read
// followed by a write could.
Result<int64_t> addArticleViewCount(SqlRunner& db, int64_t articleID, int64_t count) {
  return db.UpdatePrepared("UPDATE vt_articles SET view_count = view_count + ? WHERE id = ?", {count, articleID},
                           WriteNote::ofArticleCounters(articleID));
}

}  // namespace vt::stores
