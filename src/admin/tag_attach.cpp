#include <ctime>

#include "admin/tag_actions.h"
#include "db/convert.h"
#include "db/transaction.h"
#include "platform/base/utf8.h"
#include "services/tags/tag_parse.h"
#include "services/tags/tag_recount.h"

namespace vt {

namespace {

struct AttachTarget {
  std::string_view idField;      // form field of the item or article id
  std::string_view needKey;      // refusal without id or name
  std::string_view ownerSQL;     // counts the owner row by id
  std::string_view missingKey;
  std::string_view dupSQL;       // counts the relation by owner and tag
  std::string_view dupKey;
  std::string_view okKey;
  bool item;                     // items carry the name on the relation and an older per-item row
};

constexpr AttachTarget kItemTarget{"item_id", "need_item", "SELECT COUNT(*) FROM vt_items WHERE id = ?",
                                   "item_missing", "SELECT COUNT(*) FROM vt_item_tag_rel WHERE item_id = ? AND tag_id = ?",
                                   "item_dup", "item_ok", true};
constexpr AttachTarget kArticleTarget{
    "article_id", "need_article", "SELECT COUNT(*) FROM vt_articles WHERE id = ?", "article_missing",
    "SELECT COUNT(*) FROM vt_article_tag_rel WHERE article_id = ? AND tag_id = ?", "article_dup", "article_ok", false};

// The id of the tag with the key: an enabled or pending one as it is, a new one enabled; a
// disabled one is refused (400).
Result<int64_t> ensureTag(SqlRunner& db, const std::string& name, const std::string& key, TagOutcome* refusal) {
  auto row = db.GetRowPrepared("SELECT id, status FROM vt_tags WHERE tag_key = ?", {key});
  if (!row) return std::unexpected(row.error());
  if (*row) {
    if (toInt64((**row)["status"]) == 0) {
      *refusal = TagOutcome{400, tagText("ensure_disabled") + "：" + key};
      return 0;
    }
    return toInt64((**row)["id"]);
  }
  return db.InsertPrepared("INSERT INTO vt_tags (name, tag_key, status, sort_order, created_at) VALUES (?,?,1,0,?)",
                           {name, key, static_cast<int64_t>(std::time(nullptr))});
}

TagOutcome attach(Database& db, const http::Values& form, const AttachTarget& target) {
  const int64_t ownerID = parseInt64Clamped(utf8::trimmedCopy(form.get(target.idField)));
  std::string name(utf8::trimmedCopy(form.get("tag")));
  if (name.empty()) name = std::string(utf8::trimmedCopy(form.get("name")));
  if (ownerID <= 0 || name.empty()) return tagRefusal(target.needKey);
  if (auto problem = tagNameProblem(name)) return *problem;
  const std::string key = NormalizeTagKey(name);
  if (auto problem = tagKeyProblem(key)) return *problem;
  auto owner = db.GetOnePrepared(target.ownerSQL, {ownerID});
  if (!owner) return tagFailure(owner.error());
  if (toInt64(*owner) == 0) return tagRefusal(target.missingKey);
  TagOutcome refusal;
  auto tagID = ensureTag(db, name, key, &refusal);
  if (!tagID) return tagFailure(tagID.error());
  if (!refusal.message.empty()) return refusal;
  auto dup = db.GetOnePrepared(target.dupSQL, {ownerID, *tagID});
  if (!dup) return tagFailure(dup.error());
  if (toInt64(*dup) > 0) return tagRefusal(target.dupKey);

  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    if (!target.item) {
      auto r = tx.InsertPrepared("INSERT INTO vt_article_tag_rel (article_id, tag_id) VALUES (?, ?)", {ownerID, *tagID});
      if (!r) return std::unexpected(r.error());
      return {};
    }
    auto r = tx.InsertPrepared("INSERT INTO vt_item_tag_rel (item_id, tag_id, tag) VALUES (?, ?, ?)",
                               {ownerID, *tagID, name});
    if (!r) return std::unexpected(r.error());
    auto legacy = tx.InsertPrepared(
        "INSERT INTO vt_item_tags (item_id, tag, tag_key) SELECT ?, ?, ? FROM DUAL "
        "WHERE NOT EXISTS (SELECT 1 FROM vt_item_tags WHERE item_id = ? AND tag_key = ?)",
        {ownerID, name, key, ownerID, key});
    if (!legacy) return std::unexpected(legacy.error());
    return {};
  });
  if (!done) return tagFailure(done.error());
  if (*tagID > 0) (void)RecountTag(db, *tagID);
  return {200, tagText(target.okKey)};
}

}  // namespace

TagOutcome tagsActionAttachItem(Database& db, const http::Values& form) { return attach(db, form, kItemTarget); }
TagOutcome tagsActionAttachArticle(Database& db, const http::Values& form) {
  return attach(db, form, kArticleTarget);
}

}  // namespace vt
