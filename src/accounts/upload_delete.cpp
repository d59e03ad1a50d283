#include <chrono>

#include "accounts/account_rules.h"
#include "accounts/upload_api.h"
#include "accounts/upload_request.h"
#include "core/chrome/json_fields.h"
#include "db/convert.h"
#include "db/database.h"
#include "db/transaction.h"
#include "core/i18n/ascii_text.h"
#include "core/web/json_reply.h"
#include "platform/base/log.h"
#include "services/item_files/row_field.h"
#include "stores/items/item_record.h"
#include "services/storage/r2_object_store.h"
#include "services/storage/r2_settings.h"

namespace vt {

namespace {

// A store that accepts and never answers holds a worker no longer than this.
constexpr auto kDeleteTimeout = std::chrono::seconds(15);
constexpr std::size_t kMaxDeletableKeyBytes = 512;

std::optional<int64_t> readDeleteRequest(const std::string& body) {
  if (body.size() > kUploadBodyLimit) return std::nullopt;
  auto obj = json_fields::parseObject(body);
  if (!obj) return std::nullopt;
  int64_t fileID = 0;
  if (!json_fields::readInt(*obj, "file_id", fileID) || fileID < 1) return std::nullopt;
  return fileID;
}

bool deletableKind(std::string_view kind) { return kind == "screenshot" || kind == "video" || kind == "archive"; }
bool deletableStatus(std::string_view status) { return status == "pending" || status == "ready" || status == "failed"; }

// The object to remove: none when the key is unusable or storage is not configured (the removal
// is then skipped, as there is nothing the site could reach).
struct ObjectRemoval {
  std::shared_ptr<const S3Client> client;
  std::string bucket;
  std::string key;
};

enum class RemovalPlan { none, ready, clientFailed };

RemovalPlan planRemoval(Database& db, std::string_view objectKey, ObjectRemoval& out) {
  std::string key = SanitizeR2ObjectKey(objectKey);
  if (key.empty() || key.size() > kMaxDeletableKeyBytes || key.find("..") != std::string::npos) return RemovalPlan::none;
  std::optional<R2Config> r2 = effectiveR2Config(&db, currentConfig().get());
  if (!r2) return RemovalPlan::none;
  auto client = NewR2S3APIClient(r2->endpoint, r2->region, r2->accessKeyID, r2->secretAccessKey);
  if (!client) return RemovalPlan::clientFailed;
  out = {*client, r2->bucket, std::move(key)};
  return RemovalPlan::ready;
}

// A published item offers the file: its own, or one a new version shares with the item it
// replaces, which may be bound to an item that is no longer published.
Result<bool> namedByPublishedItem(Database& db, int64_t fileID) {
  auto row = db.GetRowPrepared(
      "SELECT 1 AS named FROM vt_item_download_rows r INNER JOIN vt_items i ON i.id = r.item_id "
      "WHERE r.file_id = ? AND i.status = ? UNION ALL SELECT 1 FROM vt_item_screenshots s INNER JOIN vt_items i "
      "ON i.id = s.item_id WHERE s.file_id = ? AND i.status = ? UNION ALL SELECT 1 FROM vt_items "
      "WHERE video_file_id = ? AND status = ? LIMIT 1",
      {fileID, stores::code(stores::ItemStatus::Published), fileID, stores::code(stores::ItemStatus::Published), fileID, stores::code(stores::ItemStatus::Published)});
  if (!row) return std::unexpected(row.error());
  return row->has_value();
}

// Every reference the caller's own items hold to the file, then the file row and its index; the
// caller commits.
Status releaseFileRow(Transaction& tx, int64_t fileID, int64_t userID, bool& rowDeleted) {
  const char* statements[] = {
      "DELETE s FROM vt_item_screenshots s INNER JOIN vt_items i ON i.id = s.item_id WHERE s.file_id = ? AND i.user_id = ?",
      "UPDATE vt_items SET video_file_id = NULL WHERE video_file_id = ? AND user_id = ?",
      "UPDATE vt_items SET archive_file_id = NULL WHERE archive_file_id = ? AND user_id = ?",
      "UPDATE vt_items SET cover_file_id = NULL WHERE cover_file_id = ? AND user_id = ?",
      "UPDATE vt_item_download_rows dr INNER JOIN vt_items i ON i.id = dr.item_id SET dr.file_id = NULL "
      "WHERE dr.file_id = ? AND i.user_id = ?",
  };
  for (const char* sql : statements) {
    if (auto st = tx.UpdatePrepared(sql, {fileID, userID}); !st) return std::unexpected(st.error());
  }
  auto deleted = tx.DeletePrepared("DELETE FROM vt_item_files WHERE id = ? AND user_id = ?", {fileID, userID});
  if (!deleted) return std::unexpected(deleted.error());
  rowDeleted = *deleted > 0;
  if (!rowDeleted) return {};
  if (auto st = tx.DeletePrepared("DELETE FROM vt_item_archive_entries WHERE file_id = ?", {fileID}); !st) {
    return std::unexpected(st.error());
  }
  return {};
}

}  // namespace

void HandleAPIUploadDelete(http::Request& req, http::Response& res) {
  std::optional<SessionUser> user = uploadCaller(req, res);
  if (!user) return;
  std::optional<int64_t> fileID = readDeleteRequest(req.body);
  if (!fileID) return uploadRefuse(res, 400, "error_invalid_request");
  std::shared_ptr<Database> db = GetDB();
  if (!db) return uploadRefuse(res, 500, "upload_delete_failed");

  auto found = db->GetRowPrepared(
      "SELECT f.id, f.user_id, f.item_id, f.kind, f.status, f.object_key, COALESCE(i.user_id, 0) AS item_owner_id, "
      "COALESCE(i.status, -1) AS item_status FROM vt_item_files f LEFT JOIN vt_items i ON i.id = f.item_id "
      "WHERE f.id = ? AND f.user_id = ?",
      {*fileID, user->ID});
  if (!found || !*found) return uploadRefuse(res, 404, "upload_file_not_found");
  const Row& file = **found;
  if (!deletableKind(i18n_detail::trimLower(toString(rowField(file, "kind"))))) {
    return uploadRefuse(res, 403, "upload_delete_denied");
  }
  if (!deletableStatus(i18n_detail::trimLower(toString(rowField(file, "status"))))) {
    return uploadRefuse(res, 409, "upload_delete_denied");
  }
  if (toInt64(rowField(file, "item_id")) >= 1 &&
      (toInt64(rowField(file, "item_owner_id")) != user->ID || toInt64(rowField(file, "item_status")) == stores::code(stores::ItemStatus::Published))) {
    return uploadRefuse(res, 403, "upload_delete_denied");
  }
  Result<bool> live = namedByPublishedItem(*db, *fileID);
  if (!live) return uploadRefuse(res, 500, "upload_delete_failed");
  if (*live) return uploadRefuse(res, 403, "upload_delete_denied");

  ObjectRemoval removal;
  const RemovalPlan plan = planRemoval(*db, toString(rowField(file, "object_key")), removal);
  if (plan == RemovalPlan::clientFailed) return uploadRefuse(res, 500, "upload_delete_r2_failed");

  // The row is released first and committed only once the object is gone: a failed release
  // leaves the object the row still names, and a store that cannot remove the object leaves
  // the row, so the member is told and nothing is left that no row names.
  auto slot = plan == RemovalPlan::ready ? uploadStoreSlot(*user, res) : std::optional<CallSlots::Slot>();
  if (plan == RemovalPlan::ready && !slot) return;
  auto tx = Transaction::Begin(*db);
  if (!tx) return uploadRefuse(res, 500, "upload_delete_failed");
  bool rowDeleted = false;
  if (!releaseFileRow(**tx, *fileID, user->ID, rowDeleted)) return uploadRefuse(res, 500, "upload_delete_failed");
  if (!rowDeleted) return uploadRefuse(res, 404, "upload_file_not_found");
  if (plan == RemovalPlan::ready) {
    Status removed = R2DeleteObjectKeys(CallContext::withTimeout(kDeleteTimeout), *removal.client, removal.bucket,
                                        {removal.key});
    if (!removed) {
      logf("[api/upload/delete] r2 file_id=%lld key=%s err=%s", static_cast<long long>(*fileID), removal.key.c_str(),
           removed.error().message.c_str());
      return uploadRefuse(res, 502, "upload_delete_r2_failed");
    }
  }
  if (!(*tx)->Commit()) return uploadRefuse(res, 500, "upload_delete_failed");
  jsonPayload(res, true, Map{{"file_id", *fileID}});
}

}  // namespace vt
