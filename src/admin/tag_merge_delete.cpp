#include "admin/tag_actions.h"
#include "db/convert.h"
#include "db/transaction.h"
#include "core/i18n/translate.h"
#include "platform/base/utf8.h"
#include "services/tags/tag_recount.h"

namespace vt {

namespace {

int64_t idField(const http::Values& form, std::string_view name) {
  return parseInt64Clamped(utf8::trimmedCopy(form.get(name)));
}

// The tag's name and key, locked for the rest of the transaction; none when it does not exist.
Result<std::optional<Row>> lockTag(Transaction& tx, int64_t id) {
  return tx.GetRowPrepared("SELECT id, name, tag_key FROM vt_tags WHERE id = ? LIMIT 1 FOR UPDATE", {id});
}

Status run(Transaction& tx, std::string_view sql, const SqlArgs& args) {
  auto r = tx.UpdatePrepared(sql, args);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::string trimmedColumn(const Row& row, std::string_view column) {
  return std::string(utf8::trimmedCopy(toString(row.at(std::string(column)))));
}

}  // namespace

Status moveLegacyItemTags(SqlRunner& db, std::string_view oldKey, std::string_view newKey, std::string_view newName) {
  if (oldKey.empty() || oldKey == newKey) return {};
  auto dropped = db.DeletePrepared(
      "DELETE o FROM vt_item_tags o INNER JOIN vt_item_tags n ON n.item_id = o.item_id AND n.tag_key = ? "
      "WHERE o.tag_key = ?",
      {std::string(newKey), std::string(oldKey)});
  if (!dropped) return std::unexpected(dropped.error());
  auto moved = db.UpdatePrepared("UPDATE vt_item_tags SET tag_key = ?, tag = ? WHERE tag_key = ?",
                                 {std::string(newKey), std::string(newName), std::string(oldKey)});
  if (!moved) return std::unexpected(moved.error());
  return {};
}

// Every statement of the merge runs in one transaction: the first failure undoes it all and is
// reported.
TagOutcome tagsActionMerge(Database& db, const http::Values& form) {
  const int64_t from = idField(form, "from_id");
  const int64_t to = idField(form, "to_id");
  if (from <= 0 || to <= 0 || from == to) return tagRefusal("merge_same");
  std::optional<TagOutcome> refusal;
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    auto source = lockTag(tx, from);
    if (!source) return std::unexpected(source.error());
    if (!*source) {
      refusal = tagRefusal("merge_src_missing");
      return {};
    }
    auto target = lockTag(tx, to);
    if (!target) return std::unexpected(target.error());
    if (!*target) {
      refusal = tagRefusal("merge_dst_missing");
      return {};
    }
    const std::string targetName = trimmedColumn(**target, "name");
    const std::string sourceKey = trimmedColumn(**source, "tag_key");
    const std::string targetKey = trimmedColumn(**target, "tag_key");
    for (auto [sql, args] : std::initializer_list<std::pair<std::string_view, SqlArgs>>{
             {"DELETE s FROM vt_item_tag_rel s INNER JOIN vt_item_tag_rel d ON d.item_id = s.item_id AND d.tag_id = ? "
              "WHERE s.tag_id = ?",
              {to, from}},
             {"UPDATE vt_item_tag_rel SET tag_id = ?, tag = ? WHERE tag_id = ?", {to, targetName, from}},
             {"DELETE s FROM vt_article_tag_rel s INNER JOIN vt_article_tag_rel d "
              "ON d.article_id = s.article_id AND d.tag_id = ? WHERE s.tag_id = ?",
              {to, from}},
             {"UPDATE vt_article_tag_rel SET tag_id = ? WHERE tag_id = ?", {to, from}},
             {"DELETE FROM vt_tags WHERE id = ?", {from}},
         }) {
      if (Status st = run(tx, sql, args); !st) return st;
    }
    if (Status st = moveLegacyItemTags(tx, sourceKey, targetKey, targetName); !st) return st;
    return RecountTag(tx, to);
  });
  if (!done) return tagFailure(done.error());
  if (refusal) return *refusal;
  return {200, Tf("handlers.admin_tags.merged", from, to)};
}

// The relations, the older per-item rows of the key and the tag go together or not at all.
TagOutcome tagsActionDelete(Database& db, const http::Values& form) {
  const int64_t id = idField(form, "tag_id");
  if (id <= 0) return tagRefusal("bad_id");
  bool missing = false;
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    auto tag = lockTag(tx, id);
    if (!tag) return std::unexpected(tag.error());
    if (!*tag) {
      missing = true;
      return {};
    }
    for (auto [sql, args] : std::initializer_list<std::pair<std::string_view, SqlArgs>>{
             {"DELETE FROM vt_item_tag_rel WHERE tag_id = ?", {id}},
             {"DELETE FROM vt_article_tag_rel WHERE tag_id = ?", {id}},
             {"DELETE FROM vt_item_tags WHERE tag_key = ? AND tag_key <> ''", {trimmedColumn(**tag, "tag_key")}},
             {"DELETE FROM vt_tags WHERE id = ?", {id}},
         }) {
      if (Status st = run(tx, sql, args); !st) return st;
    }
    return {};
  });
  if (!done) return tagFailure(done.error());
  if (missing) return tagRefusal("not_found");
  return {200, tagText("deleted")};
}

}  // namespace vt
