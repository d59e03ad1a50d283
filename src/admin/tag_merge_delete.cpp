/*
 * Merges one tag into another and deletes tags, each inside a transaction that first reads the
 * tags through lockTagNaming. A missing tag is not a database failure: the transaction body notes
 * it in a variable outside the lambda and returns success before it has written anything. The
 * action then checks the transaction's own error first and the noted refusal second.
 */
#include "admin/tag_actions.h"
#include "core/i18n/translate.h"
#include "db/convert.h"
#include "db/transaction.h"
#include "platform/base/utf8.h"
#include "stores/tags/tag_registry.h"
#include "stores/tags/tag_relations.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::core;

namespace {

int64_t idField(const http::Values& form, std::string_view name) {
  return parseInt64Clamped(utf8::trimmedCopy(form.get(name)));
}

}  // namespace

// Every statement of the merge runs in one transaction: the first failure undoes it all and is
// reported.
TagOutcome tagsActionMerge(Database& db, const http::Values& form) {
  const int64_t from = idField(form, "from_id");
  const int64_t to = idField(form, "to_id");
  // Merging a tag into itself is refused here together with bad ids, since the source and the
  // target must be two different tags.
  if (from <= 0 || to <= 0 || from == to) return tagRefusal("merge_same");
  std::optional<Error> refusal;
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    // Cleared on entry, so the refusal reported afterwards belongs to this run of the body.
    refusal.reset();
    auto source = stores::lockTagNaming(tx, from);
    if (!source) return std::unexpected(source.error());
    if (!*source) {
      refusal = tagRefusal("merge_src_missing").error();
      return {};
    }
    auto target = stores::lockTagNaming(tx, to);
    if (!target) return std::unexpected(target.error());
    if (!*target) {
      refusal = tagRefusal("merge_dst_missing").error();
      return {};
    }
    // The target's name goes to both the relations and the older rows: merging 7 into 3 leaves
    // them under the name of tag 3.
    const std::string targetName(utf8::trimmedCopy((*target)->name));
    const std::string sourceKey(utf8::trimmedCopy((*source)->key));
    const std::string targetKey(utf8::trimmedCopy((*target)->key));
    if (Status st = stores::mergeTagInto(tx, from, to, targetName); !st) return st;
    if (Status st = stores::moveLegacyItemTags(tx, sourceKey, targetKey, targetName); !st) return st;
    // Part of the transaction, so a failed count also undoes the merge, whereas recountAfterChange
    // lets the change stand.
    return stores::recountTag(tx, to);
  });
  if (!done) return std::unexpected(done.error());
  if (refusal) return std::unexpected(*refusal);
  return Tf("handlers.admin_tags.merged", from, to);
}

// The relations, the older per-item rows of the key and the tag go together or not at all.
TagOutcome tagsActionDelete(Database& db, const http::Values& form) {
  const int64_t id = idField(form, "tag_id");
  if (id <= 0) return tagRefusal("bad_id");
  bool missing = false;
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    missing = false;
    auto tag = stores::lockTagNaming(tx, id);
    if (!tag) return std::unexpected(tag.error());
    if (!*tag) {
      missing = true;
      return {};
    }
    // The key is passed along with the id because the older per-item rows are found by key.
    return stores::deleteTagWithRelations(tx, id, utf8::trimmedCopy((*tag)->key));
  });
  if (!done) return std::unexpected(done.error());
  if (missing) return tagRefusal("not_found");
  return tagText("deleted");
}

}  // namespace vt::admin
