#include <ctime>
#include <limits>

#include "admin/tag_actions.h"
#include "db/convert.h"
#include "db/transaction.h"
#include "core/i18n/translate.h"
#include "platform/base/utf8.h"
#include "services/tags/tag_parse.h"
#include "services/tags/tag_recount.h"

namespace vt {

namespace {

std::string trimmedField(const http::Values& form, std::string_view name) {
  return std::string(utf8::trimmedCopy(form.get(name)));
}

// The first field, or the second when the first is empty.
std::string fieldOr(const http::Values& form, std::string_view first, std::string_view second) {
  std::string value = trimmedField(form, first);
  return value.empty() ? trimmedField(form, second) : value;
}

// A missing or unreadable status reads as 0; anything but 0, 1 or 2 becomes 1 (enabled).
int64_t statusField(const http::Values& form) {
  const int64_t status = parseInt64Clamped(trimmedField(form, "status"));
  return status >= 0 && status <= 2 ? status : 1;
}

int64_t sortOrderField(const http::Values& form) {
  const int64_t order = parseInt64Clamped(trimmedField(form, "sort_order"));
  return std::clamp<int64_t>(order, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

int64_t tagIDField(const http::Values& form) { return parseInt64Clamped(trimmedField(form, "tag_id")); }

}  // namespace

std::string tagText(std::string_view key) { return T("handlers.admin_tags." + std::string(key)); }
TagOutcome tagRefusal(std::string_view key) { return {400, tagText(key)}; }
TagOutcome tagFailure(const Error& error) { return {500, error.message}; }

std::optional<TagOutcome> tagNameProblem(std::string_view name) {
  if (name.empty()) return tagRefusal("need_name");
  if (utf8::runeCount(name) > kTagNameMaxRunes) {
    return TagOutcome{400, Tf("handlers.admin_tags.name_too_long", static_cast<int64_t>(kTagNameMaxRunes))};
  }
  return std::nullopt;
}

std::optional<TagOutcome> tagKeyProblem(std::string_view key) {
  if (key.empty()) return tagRefusal("need_key");
  return std::nullopt;
}

TagOutcome tagsActionCreate(Database& db, const http::Values& form) {
  const std::string name = fieldOr(form, "name", "tag");
  if (auto problem = tagNameProblem(name)) return *problem;
  std::string key = NormalizeTagKey(form.get("tag_key"));
  if (key.empty()) key = NormalizeTagKey(name);
  if (auto problem = tagKeyProblem(key)) return *problem;
  auto taken = db.GetOnePrepared("SELECT COUNT(*) FROM vt_tags WHERE tag_key = ?", {key});
  if (!taken) return tagFailure(taken.error());
  if (toInt64(*taken) > 0) return tagRefusal("key_exists");
  auto id = db.InsertPrepared("INSERT INTO vt_tags (name, tag_key, status, sort_order, created_at) VALUES (?,?,?,?,?)",
                              {name, key, statusField(form), sortOrderField(form),
                               static_cast<int64_t>(std::time(nullptr))});
  if (!id) return tagFailure(id.error());
  if (*id > 0) (void)RecountTag(db, *id);
  return {200, tagText("created")};
}

// A new key renames the relations' stored names and moves the older per-item rows with it, all
// in the transaction of the tag's own update.
TagOutcome tagsActionSave(Database& db, const http::Values& form) {
  int64_t id = tagIDField(form);
  if (id <= 0) id = parseInt64Clamped(trimmedField(form, "id"));
  if (id <= 0) return tagRefusal("bad_id");
  auto tag = db.GetRowPrepared("SELECT id, tag_key FROM vt_tags WHERE id = ?", {id});
  if (!tag) return tagFailure(tag.error());
  if (!*tag) return tagRefusal("not_found");
  const std::string oldKey(utf8::trimmedCopy(toString((**tag)["tag_key"])));
  const std::string name = fieldOr(form, "name", "tag");
  if (auto problem = tagNameProblem(name)) return *problem;
  std::string key = NormalizeTagKey(form.get("tag_key"));
  if (key.empty()) key = oldKey;
  if (auto problem = tagKeyProblem(key)) return *problem;
  auto other = db.GetOnePrepared("SELECT COUNT(*) FROM vt_tags WHERE tag_key = ? AND id <> ?", {key, id});
  if (!other) return tagFailure(other.error());
  if (toInt64(*other) > 0) return tagRefusal("key_taken");

  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    auto updated = tx.UpdatePrepared("UPDATE vt_tags SET name = ?, tag_key = ?, status = ?, sort_order = ? WHERE id = ?",
                                     {name, key, statusField(form), sortOrderField(form), id});
    if (!updated) return std::unexpected(updated.error());
    if (key == oldKey) return {};
    if (auto r = tx.UpdatePrepared("UPDATE vt_item_tag_rel SET tag = ? WHERE tag_id = ?", {name, id}); !r) {
      return std::unexpected(r.error());
    }
    return moveLegacyItemTags(tx, oldKey, key, name);
  });
  if (!done) return tagFailure(done.error());
  (void)RecountTag(db, id);
  return {200, tagText("updated")};
}

TagOutcome tagsActionSetStatus(Database& db, const http::Values& form, int64_t status) {
  const int64_t id = tagIDField(form);
  if (id <= 0) return tagRefusal("bad_id");
  auto changed = db.UpdatePrepared("UPDATE vt_tags SET status = ? WHERE id = ?", {status, id});
  if (!changed) return tagFailure(changed.error());
  if (*changed == 0) return tagRefusal("not_found");
  (void)RecountTag(db, id);
  return {200, tagText(status == 1 ? "enabled_ok" : "disabled_ok")};
}

TagOutcome tagsActionRefresh(Database& db, const http::Values& form) {
  const int64_t id = tagIDField(form);
  if (id <= 0) return tagRefusal("bad_id");
  (void)RecountTag(db, id);
  return {200, tagText("refresh_ok")};
}

}  // namespace vt
