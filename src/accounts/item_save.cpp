#include "accounts/item_save.h"

#include <ctime>

#include "accounts/item_save_form.h"
#include "accounts/item_submit_page.h"
#include "accounts/item_submit_values.h"
#include "db/convert.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "services/archive_index/archive_index_state.h"
#include "services/downloads/download_rows.h"
#include "services/tags/tag_relations.h"
#include "stores/items/download_rows.h"
#include "stores/items/item_record.h"
#include "stores/items/item_submission_writes.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

using downloads::LegacyDownloadColumns;
using downloads::syncLegacyDownloadColumnsFromRows;

namespace {

// A failed step of the save: its name and the item it reached, for the log and a debug site,
// beside the error as the database gave it (its kind and condition kept, no reply decided here).
struct SaveFailure {
  std::string step;
  Error error;
  int64_t itemID = 0;
};
using SaveResult = std::expected<int64_t, SaveFailure>;

// The columns the new item and the edit write alike.
stores::ItemContent itemContent(const ItemSubmission& s) {
  const LegacyDownloadColumns legacy = syncLegacyDownloadColumnsFromRows(s.downloads);
  return stores::ItemContent{.itemType = s.type.itemType,
                             .codeKind = s.type.codeKind,
                             .title = s.title,
                             .version = s.version,
                             .author = s.author,
                             .mainLangID = s.mainLangID,
                             .licenseType = s.licenseType,
                             .uiLang = s.uiLang,
                             .codeDifficulty = s.codeDifficulty,
                             .osID = s.osID,
                             .intro = s.intro,
                             .detailHTML = s.detailHTML,
                             .releaseLog = s.releaseLog,
                             .downloadURL = legacy.downloadURL,
                             .relatedURL = s.relatedURL,
                             .demoURL = s.demoURL,
                             .opensourceLicense = s.opensourceLicense,
                             .videoFileID = s.videoFileID,
                             .archiveFileID = legacy.archiveFileID,
                             .coverFileID = s.coverFileID};
}

// The edit re-reads the item under a row lock, so a moderator's change between the form's
// check and this update cannot be overwritten.
Status updateItemTx(Transaction& tx, const ItemSubmission& s, int64_t userID, int64_t now) {
  auto current = stores::lockItemOwnership(tx, s.editID);
  if (!current) return std::unexpected(current.error());
  if (!*current || (*current)->userID != userID) return fail("bad edit");
  const auto status = stores::itemStatusFromCode((*current)->status);
  if (status != stores::ItemStatus::Pending && status != stores::ItemStatus::Rejected) return fail("bad status");
  return stores::updateItemContentToPending(tx, s.editID, userID, itemContent(s), now);
}

Status insertIDs(Transaction& tx, Status (*add)(SqlRunner&, int64_t, int64_t), int64_t itemID,
                 const std::vector<int64_t>& ids, const char* stepFormat, std::string& step) {
  for (int64_t id : ids) {
    step = strf(stepFormat, static_cast<long long>(id));
    if (auto st = add(tx, itemID, id); !st) return st;
  }
  return {};
}

Status insertItemTagRowsTx(Transaction& tx, int64_t itemID, const std::vector<std::string>& tags,
                           const std::vector<std::string>& keys) {
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (auto st = stores::addItemTagText(tx, itemID, tags[i], i < keys.size() ? keys[i] : std::string()); !st)
      return st;
  }
  return {};
}

// The save in one transaction, run again when it loses a lock conflict to a concurrent save. A
// new item has no related rows yet, so none are deleted: deleting rows that cannot exist only
// takes gap locks, on which concurrent saves deadlock.
[[nodiscard]] SaveResult saveItem(Database& db, const ItemSubmission& s, int64_t userID) {
  std::string step = "tx_begin";
  int64_t itemID = 0;
  const bool edit = s.isEdit();
  Status saved = withTransaction(db, [&](Transaction& t) -> Status {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    auto clearForEdit = [&](const char* stepName, Status (*clear)(SqlRunner&, int64_t)) -> Status {
      if (!edit) return {};
      step = stepName;
      return clear(t, itemID);
    };

    step = "item_save";
    itemID = 0;
    if (edit) {
      if (auto st = updateItemTx(t, s, userID, now); !st) return st;
      itemID = s.editID;
    } else {
      // A new version of a published item records the item it replaces (see stores/items/item_lineage.h).
      auto id = stores::insertPendingItem(t, userID, itemContent(s), s.baseID, now);
      if (!id) return std::unexpected(id.error());
      itemID = *id;
    }

    if (auto st = clearForEdit("del_item_categories", stores::deleteItemCategories); !st) return st;
    if (auto st = insertIDs(t, stores::addItemCategory, itemID, s.categoryIDs, "ins_item_categories cid=%lld", step);
        !st) {
      return st;
    }
    if (auto st = clearForEdit("del_item_databases", stores::deleteItemDatabases); !st) return st;
    if (auto st = insertIDs(t, stores::addItemDatabase, itemID, s.databaseIDs, "ins_item_databases did=%lld", step);
        !st) {
      return st;
    }
    step = "replace_item_tags";
    if (edit) {
      if (auto st = replaceItemTagsTx(t, db, itemID, s.tags.names, s.tags.keys); !st) return st;
    } else {
      if (auto st = InsertItemTagRelsTx(t, db, itemID, s.tags.names, s.tags.keys, now); !st) return st;
      if (auto st = insertItemTagRowsTx(t, itemID, s.tags.names, s.tags.keys); !st) return st;
    }

    if (auto st = clearForEdit("del_item_screenshots", stores::deleteItemScreenshots); !st) return st;
    for (std::size_t i = 0; i < s.screenshotIDs.size(); ++i) {
      step = strf("ins_item_screenshots i=%zu file_id=%lld", i, static_cast<long long>(s.screenshotIDs[i]));
      if (auto st = stores::addItemScreenshot(t, itemID, s.screenshotIDs[i], static_cast<int64_t>(i), now); !st) {
        return st;
      }
    }
    step = "replace_item_download_rows";
    if (auto st = edit ? stores::replaceItemDownloadRows(t, itemID, s.downloads)
                       : stores::insertItemDownloadRows(t, itemID, s.downloads);
        !st) {
      return st;
    }

    // Only unbound files move to the item: files a new version shares stay bound to the item
    // that uploaded them, which keeps its downloads; the version offers them through its link.
    for (int64_t fileID : s.fileIDs()) {
      step = strf("bind_item_files file_id=%lld", static_cast<long long>(fileID));
      if (auto st = stores::bindUnboundFileToItem(t, fileID, itemID, userID); !st) return st;
    }
    step = "tx_commit";
    return {};
  });
  if (!saved) return std::unexpected(SaveFailure{step, saved.error(), itemID});
  return itemID;
}

// The form again with everything the user typed and the "db" message, so that a failed save costs
// a resend rather than the whole form; a debug site also shows the failed step. A database busy or
// out is the mapper's (503, try again), as it is for every route.
void respondSubmitDBErr(const http::Request& req, http::Response& res, const MemberContext& ctx, int64_t editID,
                        int64_t baseID, const SaveFailure& failure) {
  logf("[user/submit db] uid=%lld edit_id=%lld base_from=%lld item_id=%lld step=%s err=%s",
       static_cast<long long>(ctx.user().ID), static_cast<long long>(editID), static_cast<long long>(baseID),
       static_cast<long long>(failure.itemID), failure.step.c_str(), failure.error.message.c_str());
  std::string detail = ctx.debug() ? submitDbgDetailMsg(failure.step, failure.error.message) : "";
  respondSubmitValidationErr(req, res, ctx, editID, baseID, "db", detail);
}

}  // namespace

Status replaceItemTagsTx(Transaction& tx, SqlRunner& registry, int64_t itemID, const std::vector<std::string>& tags,
                         const std::vector<std::string>& keys) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (auto st = ReplaceItemTagRelsTx(tx, registry, itemID, tags, keys, now); !st) return st;
  if (auto st = stores::deleteItemTagTexts(tx, itemID); !st) return st;
  return insertItemTagRowsTx(tx, itemID, tags, keys);
}

void postSubmitForm(const http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser& user = ctx.user();
  Database& db = ctx.db();
  SubmissionCheck check = checkItemSubmission(req.form(), user, db);
  if (check.failure && isDatabaseUnavailable(*check.failure)) return respondError(req, res, *check.failure);
  if (!check.submission) {
    return respondSubmitValidationErr(req, res, ctx, check.editID, check.baseID, check.code);
  }
  const ItemSubmission& s = *check.submission;
  SaveResult saved = saveItem(db, s, user.ID);
  if (!saved && isDatabaseUnavailable(saved.error().error)) {
    return respondError(req, res, saved.error().error.within("[user/submit] " + saved.error().step));
  }
  if (!saved) {
    return respondSubmitDBErr(req, res, ctx, s.editID, s.baseID, saved.error());
  }
  queueItemArchives(db, *saved, s.fileIDs());
  res.redirect(req, "/user/submit?ok=1", 302);
}

}  // namespace vt::accounts
