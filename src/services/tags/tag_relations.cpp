#include "services/tags/tag_relations.h"

#include <ctime>
#include <functional>

#include "db/convert.h"
#include "db/database.h"
#include "platform/base/utf8.h"
#include "services/tags/tag_parse.h"

namespace vt {

namespace {

constexpr int64_t kTagDisabled = 0;
constexpr int64_t kTagPending = 2;

const Value& column(const Row& row, std::string_view name) {
  static const Value null;
  auto it = row.find(name);
  return it == row.end() ? null : it->second;
}

std::string trimmedColumn(const Row& row, std::string_view name) {
  return utf8::trimmedCopy(toString(column(row, name)));
}

// Inserts one relation per resolved id through insertOne; the caller has removed any old ones.
Status insertRelations(const std::vector<std::string>& names, const std::vector<std::string>& keys, int64_t createdAt,
                       const std::function<Status(int64_t tagId, size_t pos)>& insertOne) {
  if (keys.empty()) return {};
  std::shared_ptr<Database> shared = GetDB();
  if (!shared) return fail("db");
  auto ids = ResolveTagIDs(*shared, names, keys, createdAt);
  if (!ids) return std::unexpected(ids.error());
  for (size_t i = 0; i < ids->size(); ++i) {
    if (auto st = insertOne((*ids)[i], i); !st) return st;
  }
  return {};
}

Status insertItemRelation(Transaction& tx, int64_t itemId, int64_t tagId, const std::string& name) {
  auto r = tx.InsertPrepared("INSERT INTO vt_item_tag_rel (item_id, tag_id, tag) VALUES (?,?,?)", {itemId, tagId, name});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

Result<std::vector<int64_t>> ResolveTagIDs(SqlRunner& db, const std::vector<std::string>& names,
                                           const std::vector<std::string>& keys, int64_t createdAt) {
  if (names.size() != keys.size()) return fail("tag_mismatch");
  if (createdAt <= 0) createdAt = static_cast<int64_t>(std::time(nullptr));
  std::vector<int64_t> ids;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string key = NormalizeTagKey(keys[i]);
    if (key.empty()) continue;
    auto row = db.GetRowPrepared("SELECT id, status FROM vt_tags WHERE tag_key = ? LIMIT 1", {key});
    if (!row) return std::unexpected(row.error());
    if (*row) {
      if (toInt64((**row)["status"]) == kTagDisabled) return fail("tag_disabled:" + key);
      ids.push_back(toInt64((**row)["id"]));
      continue;
    }
    std::string name(utf8::trimSpace(names[i]));
    if (name.empty()) name = key;
    // A concurrent save may register the same key between the lookup and this insert: that row
    // (pending, just made) is taken instead of failing on the unique key.
    auto id = db.InsertPrepared(
        "INSERT INTO vt_tags (name, tag_key, status, sort_order, created_at) VALUES (?,?,?,?,?) "
        "ON DUPLICATE KEY UPDATE id = LAST_INSERT_ID(id)",
        {name, key, kTagPending, 0, createdAt});
    if (!id) return std::unexpected(id.error());
    ids.push_back(*id);
  }
  return ids;
}

Result<std::string> FirstDisabledTagKey(SqlRunner& db, const std::vector<std::string>& keys) {
  for (const std::string& raw : keys) {
    std::string key = NormalizeTagKey(raw);
    if (key.empty()) continue;
    auto status = db.GetOnePrepared("SELECT status FROM vt_tags WHERE tag_key = ? LIMIT 1", {key});
    if (!status) return std::unexpected(status.error());
    if (!status->isNull() && toInt64(*status) == kTagDisabled) return key;
  }
  return std::string();
}

Status InsertItemTagRelsTx(Transaction& tx, int64_t itemId, const std::vector<std::string>& names,
                           const std::vector<std::string>& keys, int64_t createdAt) {
  // Positions agree because the parsed lists hold no empty key.
  return insertRelations(names, keys, createdAt,
                         [&](int64_t tagId, size_t pos) { return insertItemRelation(tx, itemId, tagId, names[pos]); });
}

Status ReplaceItemTagRelsTx(Transaction& tx, int64_t itemId, const std::vector<std::string>& names,
                            const std::vector<std::string>& keys, int64_t createdAt) {
  if (auto r = tx.DeletePrepared("DELETE FROM vt_item_tag_rel WHERE item_id = ?", {itemId}); !r) {
    return std::unexpected(r.error());
  }
  return InsertItemTagRelsTx(tx, itemId, names, keys, createdAt);
}

Status ReplaceArticleTagRelsTx(Transaction& tx, int64_t articleId, const std::vector<std::string>& names,
                               const std::vector<std::string>& keys, int64_t createdAt) {
  if (auto r = tx.DeletePrepared("DELETE FROM vt_article_tag_rel WHERE article_id = ?", {articleId}); !r) {
    return std::unexpected(r.error());
  }
  return insertRelations(names, keys, createdAt, [&](int64_t tagId, size_t) -> Status {
    auto r = tx.InsertPrepared("INSERT INTO vt_article_tag_rel (article_id, tag_id) VALUES (?,?)", {articleId, tagId});
    if (!r) return std::unexpected(r.error());
    return {};
  });
}

List LoadItemTags(SqlRunner& db, int64_t itemId) {
  List out;
  auto rows = db.GetAllPrepared(
      "SELECT COALESCE(r.tag, g.name) AS tag, g.tag_key AS tag_key FROM vt_item_tag_rel r "
      "INNER JOIN vt_tags g ON g.id = r.tag_id WHERE r.item_id = ? ORDER BY g.tag_key ASC",
      {itemId});
  if (rows && !rows->empty()) {
    for (const Row& row : *rows) out.push_back(makeTagRow(trimmedColumn(row, "tag"), trimmedColumn(row, "tag_key")));
    return out;
  }
  auto legacy = db.GetAllPrepared("SELECT tag, tag_key FROM vt_item_tags WHERE item_id = ? ORDER BY tag_key ASC",
                                  {itemId});
  if (!legacy) return out;
  for (const Row& row : *legacy) {
    out.push_back(makeTagRow(trimmedColumn(row, "tag"), NormalizeTagKey(toString(column(row, "tag_key")))));
  }
  return out;
}

List LoadArticleTags(SqlRunner& db, int64_t articleId) {
  List out;
  auto rows = db.GetAllPrepared(
      "SELECT g.name AS name, g.tag_key AS tag_key FROM vt_article_tag_rel r "
      "INNER JOIN vt_tags g ON g.id = r.tag_id WHERE r.article_id = ? ORDER BY g.tag_key ASC",
      {articleId});
  if (!rows) return out;
  for (const Row& row : *rows) out.push_back(makeTagRow(trimmedColumn(row, "name"), trimmedColumn(row, "tag_key")));
  return out;
}

}  // namespace vt
