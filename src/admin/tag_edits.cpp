/*
 * Runs the create, save, status and recount actions of the back-office tag forms, and holds the
 * text, refusal and check helpers they share. An action reads and checks its form fields, asks the
 * store functions about the tag or a clash of keys, writes, and answers with a translated message.
 * A refusal is itself an Error, so it leaves through the same TagOutcome as a database failure.
 * Create, save and status change recount the tag only once their write has succeeded.
 */
#include <ctime>
#include <limits>

#include "admin/tag_actions.h"
#include "core/i18n/translate.h"
#include "db/convert.h"
#include "db/transaction.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/tags/tag_parse.h"
#include "stores/tags/tag_registry.h"
#include "stores/tags/tag_relations.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

std::string trimmedField(const http::Values& form, std::string_view name) {
  return std::string(utf8::trimmedCopy(form.get(name)));
}

// The first field, or the second when the first is empty.
std::string fieldOr(const http::Values& form, std::string_view first, std::string_view second) {
  std::string value = trimmedField(form, first);
  // The value is trimmed before this test, so a first field holding only spaces also gives way to
  // the second.
  return value.empty() ? trimmedField(form, second) : value;
}

// A missing or unreadable status reads as 0; anything but 0, 1 or 2 becomes 1 (enabled).
stores::TagStatus statusField(const http::Values& form) {
  const int64_t status = parseInt64Clamped(trimmedField(form, "status"));
  return static_cast<stores::TagStatus>(status >= 0 && status <= 2 ? status : 1);
}

// An order outside the signed 32-bit range is pulled to its nearest end instead of being refused:
// 3000000000 becomes 2147483647.
int64_t sortOrderField(const http::Values& form) {
  const int64_t order = parseInt64Clamped(trimmedField(form, "sort_order"));
  return std::clamp<int64_t>(order, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

int64_t tagIDField(const http::Values& form) { return parseInt64Clamped(trimmedField(form, "tag_id")); }

}  // namespace

// The actions here call this after their own write is in place, so a failed recount is logged and
// the action still reports success. An id of zero or less does nothing.
void recountAfterChange(SqlRunner& db, int64_t tagID) {
  if (tagID <= 0) return;
  if (Status st = stores::recountTag(db, tagID); !st) {
    logf("[admin tags] recount tag_id=%lld err=%s", static_cast<long long>(tagID), st.error().message.c_str());
  }
}

std::string tagText(std::string_view key) { return T("handlers.admin_tags." + std::string(key)); }
std::unexpected<Error> tagRefusal(std::string_view key) { return failInvalid(tagText(key)); }
// Joins the translated "ensure_disabled" text and the key with a full-width colon, so for the key
// "music" the message ends in "：music".
std::string disabledTagText(std::string_view key) { return tagText("ensure_disabled") + "：" + std::string(key); }

std::optional<Error> tagNameProblem(std::string_view name) {
  if (name.empty()) return tagRefusal("need_name").error();
  // The limit counts characters, not bytes, so a name in a multi-byte script gets the same length
  // as a Latin one. A name of exactly kTagNameMaxRunes passes.
  if (utf8::runeCount(name) > kTagNameMaxRunes) {
    return Error{Tf("handlers.admin_tags.name_too_long", static_cast<int64_t>(kTagNameMaxRunes)),
                 ErrorKind::InvalidInput};
  }
  return std::nullopt;
}

std::optional<Error> tagKeyProblem(std::string_view key) {
  if (key.empty()) return tagRefusal("need_key").error();
  return std::nullopt;
}

TagOutcome tagsActionCreate(Database& db, const http::Values& form) {
  const std::string name = fieldOr(form, "name", "tag");
  if (auto problem = tagNameProblem(name)) return std::unexpected(*problem);
  std::string key = NormalizeTagKey(form.get("tag_key"));
  // Without a usable tag_key the key is derived from the name. That can come out empty too, which
  // is why the key check follows this line.
  if (key.empty()) key = NormalizeTagKey(name);
  if (auto problem = tagKeyProblem(key)) return std::unexpected(*problem);
  // The last argument is the id that may hold the key already. A new tag has none, so it passes 0,
  // while tagsActionSave passes the tag's own id.
  auto taken = stores::tagKeyTaken(db, key, 0);
  if (!taken) return std::unexpected(taken.error());
  if (*taken) return tagRefusal("key_exists");
  auto id = stores::insertTag(db, {name, key, statusField(form), sortOrderField(form)},
                              static_cast<int64_t>(std::time(nullptr)));
  if (!id) return std::unexpected(id.error());
  recountAfterChange(db, *id);
  return tagText("created");
}

// A new key renames the relations' stored names and moves the older per-item rows with it, all
// in the transaction of the tag's own update.
TagOutcome tagsActionSave(Database& db, const http::Values& form) {
  int64_t id = tagIDField(form);
  if (id <= 0) id = parseInt64Clamped(trimmedField(form, "id"));
  if (id <= 0) return tagRefusal("bad_id");
  auto tag = stores::readTagNaming(db, id);
  if (!tag) return std::unexpected(tag.error());
  if (!*tag) return tagRefusal("not_found");
  const std::string oldKey(utf8::trimmedCopy((*tag)->key));
  const std::string name = fieldOr(form, "name", "tag");
  if (auto problem = tagNameProblem(name)) return std::unexpected(*problem);
  std::string key = NormalizeTagKey(form.get("tag_key"));
  // Unlike in create, a blank tag_key keeps the stored key and is not derived from the name, so
  // changing the name alone cannot re-key the tag.
  if (key.empty()) key = oldKey;
  if (auto problem = tagKeyProblem(key)) return std::unexpected(*problem);
  auto other = stores::tagKeyTaken(db, key, id);
  if (!other) return std::unexpected(other.error());
  if (*other) return tagRefusal("key_taken");

  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    auto updated = stores::updateTag(tx, id, {name, key, statusField(form), sortOrderField(form)});
    if (!updated) return std::unexpected(updated.error());
    if (key == oldKey) return {};
    if (Status st = stores::renameItemTagRelations(tx, id, name); !st) return st;
    return stores::moveLegacyItemTags(tx, oldKey, key, name);
  });
  if (!done) return std::unexpected(done.error());
  recountAfterChange(db, id);
  return tagText("updated");
}

// The status comes from the caller and not from the form; 1 selects the "enabled" message and any
// other value the "disabled" one.
TagOutcome tagsActionSetStatus(Database& db, const http::Values& form, int64_t status) {
  const int64_t id = tagIDField(form);
  if (id <= 0) return tagRefusal("bad_id");
  auto changed = stores::setTagStatus(db, id, static_cast<stores::TagStatus>(status));
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return tagRefusal("not_found");
  recountAfterChange(db, id);
  return tagText(status == 1 ? "enabled_ok" : "disabled_ok");
}

TagOutcome tagsActionRefresh(Database& db, const http::Values& form) {
  const int64_t id = tagIDField(form);
  if (id <= 0) return tagRefusal("bad_id");
  // The recount is the whole action here, so its failure is returned, where recountAfterChange
  // would only log it.
  if (Status st = stores::recountTag(db, id); !st) return std::unexpected(st.error());
  return tagText("refresh_ok");
}

}  // namespace vt::admin
