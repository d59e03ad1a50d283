#include "accounts/item_save.h"

#include <ctime>

#include "accounts/account_rules.h"
#include "accounts/item_save_form.h"
#include "accounts/item_submit_page.h"
#include "accounts/item_submit_values.h"
#include "db/convert.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "services/archive_index/archive_index_state.h"
#include "services/downloads/download_rows.h"
#include "services/item_files/row_field.h"
#include "services/records/catalogue_changes.h"
#include "services/tags/tag_relations.h"

namespace vt {

using downloads::LegacyDownloadColumns;
using downloads::syncLegacyDownloadColumnsFromRows;
using downloads::insertItemDownloadRowsTx;
using downloads::replaceItemDownloadRowsTx;

namespace {

// A failed step of the save: its name for the log and the error.
struct SaveFailure {
  std::string step;
  std::string error;
  int64_t itemID = 0;
};
using SaveResult = std::expected<int64_t, SaveFailure>;

Value nullUnlessPositive(int64_t id) { return id > 0 ? Value(id) : Value(); }
template <class T>
Value nullUnlessSet(const std::optional<T>& v) {
  return v ? Value(*v) : Value();
}

// The columns the new item and the edit write alike, in the order of the statements below.
SqlArgs contentArgs(const ItemSubmission& s, const LegacyDownloadColumns& legacy) {
  return {s.type.itemType,       nullUnlessSet(s.type.codeKind), s.title,          s.version,
          nullUnlessSet(s.author), s.mainLangID,                 s.licenseType,    s.uiLang,
          s.codeDifficulty,      nullUnlessSet(s.osID),          s.intro,          s.detailHTML,
          s.releaseLog,          legacy.downloadURL,             s.relatedURL,     s.demoURL,
          nullUnlessSet(s.opensourceLicense), nullUnlessPositive(s.videoFileID),
          nullUnlessPositive(legacy.archiveFileID), nullUnlessPositive(s.coverFileID)};
}

// A new version of a published item records the item it replaces (see stores/items/item_lineage.h).
Result<int64_t> insertItemTx(Transaction& tx, const ItemSubmission& s, int64_t userID, int64_t now) {
  SqlArgs args{userID};
  for (Value& v : contentArgs(s, syncLegacyDownloadColumnsFromRows(s.downloads))) args.push_back(std::move(v));
  args.push_back(now);
  args.push_back(now);
  args.push_back(nullUnlessPositive(s.baseID));
  return tx.InsertPrepared(
      "INSERT INTO vt_items (user_id, item_type, code_kind, title, version, author, main_lang_id, license_type, "
      "ui_lang, code_difficulty, os_id, intro, detail_html, release_log, download_url, related_url, demo_url, "
      "opensource_license, agree_terms, video_file_id, archive_file_id, cover_file_id, access_mode, price_cents, "
      "price_currency, like_count, dislike_count, status, is_recommend, download_count, published_at, reject_reason, "
      "audited_by, audited_at, created_at, updated_at, replaces_item_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, 1, ?, ?, ?, 0, 0, 'CNY', 0, 0, 1, 0, 0, 0, NULL, NULL, 0, ?, ?, ?)",
      args);
}

// The edit re-reads the item under a row lock, so a moderator's change between the form's
// check and this update cannot be overwritten.
Status updateItemTx(Transaction& tx, const ItemSubmission& s, int64_t userID, int64_t now) {
  auto current = tx.GetRowPrepared("SELECT id, user_id, status FROM vt_items WHERE id = ? LIMIT 1 FOR UPDATE", {s.editID});
  if (!current) return std::unexpected(current.error());
  if (!*current || toInt64(rowField(**current, "user_id")) != userID) return fail("bad edit");
  int64_t status = toInt64(rowField(**current, "status"));
  if (status != stores::code(stores::ItemStatus::Pending) && status != stores::code(stores::ItemStatus::Rejected)) return fail("bad status");
  SqlArgs args = contentArgs(s, syncLegacyDownloadColumnsFromRows(s.downloads));
  for (Value v : {Value(now), Value(s.editID), Value(userID)}) args.push_back(std::move(v));
  auto st = tx.UpdatePrepared(
      "UPDATE vt_items SET item_type=?, code_kind=?, title=?, version=?, author=?, main_lang_id=?, license_type=?, "
      "ui_lang=?, code_difficulty=?, os_id=?, intro=?, detail_html=?, release_log=?, download_url=?, related_url=?, "
      "demo_url=?, opensource_license=?, agree_terms=1, video_file_id=?, archive_file_id=?, cover_file_id=?, "
      "status=1, reject_reason=NULL, updated_at=? WHERE id=? AND user_id=?",
      args);
  if (!st) return std::unexpected(st.error());
  return {};
}

Status insertIDs(Transaction& tx, const char* sql, int64_t itemID, const std::vector<int64_t>& ids,
                 const char* stepFormat, std::string& step) {
  for (int64_t id : ids) {
    step = strf(stepFormat, static_cast<long long>(id));
    if (auto st = tx.InsertPrepared(sql, {itemID, id}); !st) return std::unexpected(st.error());
  }
  return {};
}

bool isLockConflict(const SaveFailure& failure) { return mysql::isLockConflict(Error{failure.error}); }

Status insertItemTagRowsTx(Transaction& tx, int64_t itemID, const std::vector<std::string>& tags,
                           const std::vector<std::string>& keys) {
  for (std::size_t i = 0; i < tags.size(); ++i) {
    auto st = tx.InsertPrepared("INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (?,?,?)",
                                {itemID, tags[i], i < keys.size() ? keys[i] : std::string()});
    if (!st) return std::unexpected(st.error());
  }
  return {};
}

// One run of the save's transaction. A new item has no related rows yet, so none are deleted:
// deleting rows that cannot exist only takes gap locks, on which concurrent saves deadlock.
SaveResult saveItemTx(Database& db, const ItemSubmission& s, int64_t userID) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  auto tx = Transaction::Begin(db);
  if (!tx) return std::unexpected(SaveFailure{"tx_begin", tx.error().message});
  Transaction& t = **tx;
  std::string step = "item_save";
  int64_t itemID = 0;
  auto failed = [&](const Error& e) { return std::unexpected(SaveFailure{step, e.message, itemID}); };
  const bool edit = s.isEdit();
  auto clearForEdit = [&](const char* stepName, const char* sql) -> Status {
    if (!edit) return {};
    step = stepName;
    if (auto st = t.DeletePrepared(sql, {itemID}); !st) return std::unexpected(st.error());
    return {};
  };

  if (edit) {
    if (auto st = updateItemTx(t, s, userID, now); !st) return failed(st.error());
    itemID = s.editID;
  } else {
    auto id = insertItemTx(t, s, userID, now);
    if (!id) return failed(id.error());
    itemID = *id;
  }

  if (auto st = clearForEdit("del_item_categories", "DELETE FROM vt_item_categories WHERE item_id = ?"); !st) {
    return failed(st.error());
  }
  if (auto st = insertIDs(t, "INSERT INTO vt_item_categories (item_id, category_id) VALUES (?, ?)", itemID,
                          s.categoryIDs, "ins_item_categories cid=%lld", step);
      !st) {
    return failed(st.error());
  }
  if (auto st = clearForEdit("del_item_databases", "DELETE FROM vt_item_databases WHERE item_id = ?"); !st) {
    return failed(st.error());
  }
  if (auto st = insertIDs(t, "INSERT INTO vt_item_databases (item_id, database_id) VALUES (?, ?)", itemID,
                          s.databaseIDs, "ins_item_databases did=%lld", step);
      !st) {
    return failed(st.error());
  }
  step = "replace_item_tags";
  if (edit) {
    if (auto st = replaceItemTagsTx(t, itemID, s.tags.names, s.tags.keys); !st) return failed(st.error());
  } else {
    if (auto st = InsertItemTagRelsTx(t, itemID, s.tags.names, s.tags.keys, now); !st) return failed(st.error());
    if (auto st = insertItemTagRowsTx(t, itemID, s.tags.names, s.tags.keys); !st) return failed(st.error());
  }

  if (auto st = clearForEdit("del_item_screenshots", "DELETE FROM vt_item_screenshots WHERE item_id = ?"); !st) {
    return failed(st.error());
  }
  for (std::size_t i = 0; i < s.screenshotIDs.size(); ++i) {
    step = strf("ins_item_screenshots i=%zu file_id=%lld", i, static_cast<long long>(s.screenshotIDs[i]));
    auto st = t.InsertPrepared(
        "INSERT INTO vt_item_screenshots (item_id, file_id, sort_order, created_at) VALUES (?, ?, ?, ?)",
        {itemID, s.screenshotIDs[i], static_cast<int64_t>(i), now});
    if (!st) return failed(st.error());
  }
  step = "replace_item_download_rows";
  if (auto st = edit ? replaceItemDownloadRowsTx(t, itemID, s.downloads) : insertItemDownloadRowsTx(t, itemID, s.downloads);
      !st) {
    return failed(st.error());
  }

  // Only unbound files move to the item: files a new version shares stay bound to the item
  // that uploaded them, which keeps its downloads; the version offers them through its link.
  for (int64_t fileID : s.fileIDs()) {
    step = strf("bind_item_files file_id=%lld", static_cast<long long>(fileID));
    auto st = t.UpdatePrepared(
        "UPDATE vt_item_files SET item_id = ? WHERE id = ? AND user_id = ? AND (item_id IS NULL OR item_id = 0)",
        {itemID, fileID, userID});
    if (!st) return failed(st.error());
  }
  step = "tx_commit";
  if (auto st = t.Commit(); !st) return failed(st.error());
  noteCatalogueWrite();
  return itemID;
}

// The form again with everything the user typed and the "db" message, so that a failed save
// (a deadlock, a lost connection) costs a resend rather than the whole form; a debug site also
// shows the failed step.
void respondSubmitDBErr(http::Response& res, const http::Request& req, const SessionUser& user, Database* db,
                        int64_t editID, int64_t baseID, const SaveFailure& failure) {
  logf("[user/submit db] uid=%lld edit_id=%lld base_from=%lld item_id=%lld step=%s err=%s",
       static_cast<long long>(user.ID), static_cast<long long>(editID), static_cast<long long>(baseID),
       static_cast<long long>(failure.itemID), failure.step.c_str(), failure.error.c_str());
  std::string detail = currentConfig()->app.debug ? submitDbgDetailMsg(failure.step, failure.error) : "";
  respondSubmitValidationErr(res, req, user, db, editID, baseID, "db", detail);
}

}  // namespace

Status replaceItemTagsTx(Transaction& tx, int64_t itemID, const std::vector<std::string>& tags,
                         const std::vector<std::string>& keys) {
  if (auto st = ReplaceItemTagRelsTx(tx, itemID, tags, keys, static_cast<int64_t>(std::time(nullptr))); !st) return st;
  if (auto st = tx.DeletePrepared("DELETE FROM vt_item_tags WHERE item_id = ?", {itemID}); !st) {
    return std::unexpected(st.error());
  }
  return insertItemTagRowsTx(tx, itemID, tags, keys);
}

void postSubmitForm(http::Response& res, const http::Request& req, const SessionUser& user, Database* db) {
  if (!db) return res.error(500, "db");
  SubmissionCheck check = checkItemSubmission(req.form(), user, *db);
  if (!check.submission) {
    return respondSubmitValidationErr(res, req, user, db, check.editID, check.baseID, check.code);
  }
  const ItemSubmission& s = *check.submission;
  // A deadlock or lock time-out lost to a concurrent save is not the member's fault: run it again.
  SaveResult saved = retryOnLockConflict([&] { return saveItemTx(*db, s, user.ID); });
  if (!saved) {
    return respondSubmitDBErr(res, req, user, db, s.editID, s.baseID, saved.error());
  }
  queueItemArchives(*db, *saved, s.fileIDs());
  res.redirect(req, "/user/submit?ok=1", 302);
}

}  // namespace vt
