#include "services/tags/tag_relations.h"

#include <algorithm>
#include <ctime>
#include <functional>

#include "platform/base/utf8.h"
#include "services/tags/tag_parse.h"
#include "stores/tags/tag_registry.h"
#include "stores/tags/tag_relations.h"

namespace vt::services {

using namespace db;

namespace {

using stores::TagOwner;
using stores::TagStatus;

// Inserts one relation per resolved id through insertOne; the caller has removed any old ones.
Status insertRelations(SqlRunner& registry, const std::vector<std::string>& names, const std::vector<std::string>& keys,
                       int64_t createdAt, const std::function<Status(int64_t tagId, size_t pos)>& insertOne) {
  if (keys.empty()) return {};
  auto ids = ResolveTagIDs(registry, names, keys, createdAt);
  if (!ids) return std::unexpected(ids.error());
  for (size_t i = 0; i < ids->size(); ++i) {
    if (auto st = insertOne((*ids)[i], i); !st) return st;
  }
  return {};
}

// Brings the owner's relations to the tags of the lists by their difference: rows of tags no
// longer named are deleted by id, missing tags inserted, and an item's relation whose written
// name changed is renamed. Deleting all of the owner's rows and inserting them again would lock
// the gap after them, and two saves holding neighbouring gaps deadlock on each other's inserts.
Status syncRelations(Transaction& tx, SqlRunner& registry, TagOwner owner, int64_t ownerID,
                     const std::vector<std::string>& names, const std::vector<std::string>& keys, int64_t createdAt) {
  std::vector<int64_t> ids;
  if (!keys.empty()) {
    auto resolved = ResolveTagIDs(registry, names, keys, createdAt);
    if (!resolved) return std::unexpected(resolved.error());
    ids = std::move(*resolved);
  }
  auto stored = stores::tagRelationRows(tx, owner, ownerID);
  if (!stored) return std::unexpected(stored.error());
  std::vector<int64_t> unwanted;
  std::vector<bool> present(ids.size(), false);
  for (const stores::TagRelationRow& row : *stored) {
    auto wanted = std::find(ids.begin(), ids.end(), row.tagID);
    if (wanted == ids.end() || present[wanted - ids.begin()]) {
      unwanted.push_back(row.id);
      continue;
    }
    const size_t pos = wanted - ids.begin();
    present[pos] = true;
    if (owner == TagOwner::Item && row.name != names[pos]) {
      if (Status st = stores::renameItemTagRelation(tx, ownerID, row.id, names[pos]); !st) return st;
    }
  }
  if (Status st = stores::deleteTagRelationRows(tx, owner, ownerID, unwanted); !st) return st;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (present[i]) continue;
    // Positions agree because the parsed lists hold no empty key.
    if (Status st = stores::insertTagRelation(tx, owner, ownerID, ids[i], owner == TagOwner::Item ? names[i] : "");
        !st) {
      return st;
    }
  }
  return {};
}

// The labels as pages show them: trimmed, the legacy keys in their normal form.
List tagRows(const std::vector<stores::TagLabel>& tags, bool legacy) {
  List out;
  for (const stores::TagLabel& t : tags) {
    out.push_back(makeTagRow(utf8::trimmedCopy(t.tag), legacy ? NormalizeTagKey(t.key) : utf8::trimmedCopy(t.key)));
  }
  return out;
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
    auto found = stores::findTagByKey(db, key);
    if (!found) return std::unexpected(found.error());
    if (*found) {
      if ((*found)->status == TagStatus::Disabled) return failInvalid("tag_disabled:" + key);
      ids.push_back((*found)->id);
      continue;
    }
    std::string name(utf8::trimSpace(names[i]));
    if (name.empty()) name = key;
    // A concurrent save may register the same key between the lookup and this insert: that row
    // (pending, just made) is taken instead of failing on the unique key.
    auto id = stores::registerPendingTag(db, name, key, createdAt);
    if (!id) return std::unexpected(id.error());
    ids.push_back(*id);
  }
  return ids;
}

Result<std::string> FirstDisabledTagKey(SqlRunner& db, const std::vector<std::string>& keys) {
  for (const std::string& raw : keys) {
    std::string key = NormalizeTagKey(raw);
    if (key.empty()) continue;
    auto found = stores::findTagByKey(db, key);
    if (!found) return std::unexpected(found.error());
    if (*found && (*found)->status == TagStatus::Disabled) return key;
  }
  return std::string();
}

Status InsertItemTagRelsTx(Transaction& tx, SqlRunner& registry, int64_t itemId, const std::vector<std::string>& names,
                           const std::vector<std::string>& keys, int64_t createdAt) {
  // Positions agree because the parsed lists hold no empty key.
  return insertRelations(registry, names, keys, createdAt, [&](int64_t tagId, size_t pos) {
    return stores::insertTagRelation(tx, TagOwner::Item, itemId, tagId, names[pos]);
  });
}

Status ReplaceItemTagRelsTx(Transaction& tx, SqlRunner& registry, int64_t itemId, const std::vector<std::string>& names,
                            const std::vector<std::string>& keys, int64_t createdAt) {
  return syncRelations(tx, registry, TagOwner::Item, itemId, names, keys, createdAt);
}

Status ReplaceArticleTagRelsTx(Transaction& tx, SqlRunner& registry, int64_t articleId,
                               const std::vector<std::string>& names, const std::vector<std::string>& keys,
                               int64_t createdAt) {
  return syncRelations(tx, registry, TagOwner::Article, articleId, names, keys, createdAt);
}

List LoadItemTags(SqlRunner& db, int64_t itemId) {
  auto related = stores::listTagRelations(db, TagOwner::Item, itemId);
  if (related && !related->empty()) return tagRows(*related, false);
  auto legacy = stores::listLegacyItemTags(db, itemId);
  return legacy ? tagRows(*legacy, true) : List{};
}

Result<List> LoadArticleTags(SqlRunner& db, int64_t articleId) {
  auto related = stores::listTagRelations(db, TagOwner::Article, articleId);
  if (!related) return std::unexpected(related.error());
  return tagRows(*related, false);
}

}  // namespace vt::services
