/*
 * Attaches a tag, given by name, to an item or an article. Both public actions run the same attach
 * function and differ only in their AttachTarget. It checks the form, then the owner, finds or
 * creates the tag, refuses a duplicate, writes the relation and finally recounts the tag.
 */
#include <ctime>

#include "admin/tag_actions.h"
#include "db/convert.h"
#include "db/transaction.h"
#include "platform/base/utf8.h"
#include "services/tags/tag_parse.h"
#include "stores/tags/tag_registry.h"
#include "stores/tags/tag_relations.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;

namespace {

// The two constants below fill this by position, and most fields are string views, so swapped
// values would still compile and show the wrong text.
struct AttachTarget {
  std::string_view idField;  // form field of the item or article id
  std::string_view needKey;  // refusal without id or name
  std::string_view missingKey;
  stores::TagOwner kind;
  std::string_view dupKey;
  std::string_view okKey;
  bool item;  // items carry the name on the relation and an older per-item row
};

constexpr AttachTarget kItemTarget{"item_id", "need_item", "item_missing", stores::TagOwner::Item, "item_dup",
                                   "item_ok", true};
constexpr AttachTarget kArticleTarget{
    "article_id", "need_article", "article_missing", stores::TagOwner::Article, "article_dup", "article_ok", false};

// The id of the tag with the key: an enabled or pending one as it is, a new one enabled; a
// disabled one is refused.
Result<int64_t> ensureTag(SqlRunner& db, const std::string& name, const std::string& key) {
  // Tags are matched by key, not by name: when the key is known the given name does not alter the
  // stored tag.
  auto found = stores::findTagByKey(db, key);
  if (!found) return std::unexpected(found.error());
  if (*found) {
    if ((*found)->status == stores::TagStatus::Disabled) return failInvalid(disabledTagText(key));
    return (*found)->id;
  }
  return stores::insertTag(db, {name, key, stores::TagStatus::Active, 0}, static_cast<int64_t>(std::time(nullptr)));
}

TagOutcome attach(Database& db, const http::Values& form, const AttachTarget& target) {
  const int64_t ownerID = parseInt64Clamped(utf8::trimmedCopy(form.get(target.idField)));
  std::string name(utf8::trimmedCopy(form.get("tag")));
  // "tag" takes precedence; "name" is read only when "tag" is missing or blank.
  if (name.empty()) name = std::string(utf8::trimmedCopy(form.get("name")));
  if (ownerID <= 0 || name.empty()) return tagRefusal(target.needKey);
  if (auto problem = tagNameProblem(name)) return std::unexpected(*problem);
  const std::string key = NormalizeTagKey(name);
  // Checked apart from the name, because a name that passes its own rule can still normalise to an
  // empty key.
  if (auto problem = tagKeyProblem(key)) return std::unexpected(*problem);
  auto owner = stores::tagOwnerExists(db, target.kind, ownerID);
  if (!owner) return std::unexpected(owner.error());
  // This has to come before ensureTag, otherwise a wrong owner id would leave a newly created tag
  // behind.
  if (!*owner) return tagRefusal(target.missingKey);
  auto tagID = ensureTag(db, name, key);
  if (!tagID) return std::unexpected(tagID.error());
  auto dup = stores::tagRelationExists(db, target.kind, ownerID, *tagID);
  if (!dup) return std::unexpected(dup.error());
  if (*dup) return tagRefusal(target.dupKey);

  // For items two rows are written, the relation and the older per-item row. The transaction keeps
  // them in step: if the second insert fails, the first is undone.
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    if (Status st = stores::insertTagRelation(tx, target.kind, ownerID, *tagID, name); !st) return st;
    if (!target.item) return {};
    return stores::insertLegacyItemTag(tx, ownerID, name, key);
  });
  if (!done) return std::unexpected(done.error());
  // Runs after the transaction has succeeded, so the counts include the new relation.
  recountAfterChange(db, *tagID);
  return tagText(target.okKey);
}

}  // namespace

TagOutcome tagsActionAttachItem(Database& db, const http::Values& form) { return attach(db, form, kItemTarget); }
TagOutcome tagsActionAttachArticle(Database& db, const http::Values& form) { return attach(db, form, kArticleTarget); }

}  // namespace vt::admin
