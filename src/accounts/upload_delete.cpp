/*
 * Removes a member's own upload, first from the database and then from the object store. The
 * handler reads the row, refuses kinds, states and items that must keep their file, and plans the
 * store removal before it changes anything. One transaction then releases the row and records the
 * object, and the store is called after it. Once the transaction has succeeded the reply is a
 * success even if the store call fails, since the record is left to the sweep.
 */
#include <chrono>
#include <ctime>

#include "accounts/upload_api.h"
#include "accounts/upload_request.h"
#include "core/chrome/json_fields.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "db/transaction.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "services/item_files/object_leftovers.h"
#include "services/outside_calls/outside_calls.h"
#include "services/storage/r2_object_store.h"
#include "services/storage/r2_settings.h"
#include "stores/items/item_record.h"
#include "stores/items/upload_removal.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::net;
using namespace vt::s3;

namespace {

// A store that accepts and never answers holds a worker no longer than this.
constexpr auto kDeleteTimeout = std::chrono::seconds(15);
// Measured on the sanitized key, in bytes. A longer key gives RemovalPlan::none, so the row can
// still be released but the store is not called.
constexpr std::size_t kMaxDeletableKeyBytes = 512;

// Gives none unless the body parses and file_id is at least 1, so the initial 0 is never taken for
// an id.
std::optional<int64_t> readDeleteRequest(const std::string& body) {
  auto obj = json_fields::parseObject(body);
  if (!obj) return std::nullopt;
  int64_t fileID = 0;
  if (!json_fields::readInt(*obj, "file_id", fileID) || fileID < 1) return std::nullopt;
  return fileID;
}

// Other upload kinds, such as article_cover, article_image and attachment, are refused with 403 by
// the handler.
bool deletableKind(std::string_view kind) { return kind == "screenshot" || kind == "video" || kind == "archive"; }
bool deletableStatus(std::string_view status) { return status == "pending" || status == "ready" || status == "failed"; }

// The object to remove: none when the key is unusable or storage is not configured (the removal
// is then skipped, as there is nothing the site could reach).
struct UploadObject {
  std::shared_ptr<const S3Client> client;
  std::string bucket;
  std::string key;
};

// none lets the handler go on and release the row alone; clientFailed ends the request before
// anything is changed, so the member can try again.
enum class RemovalPlan { none, ready, clientFailed };

RemovalPlan planRemoval(Database& db, const Config& config, std::string_view objectKey, UploadObject& out) {
  std::string key = SanitizeR2ObjectKey(objectKey);
  if (key.empty() || key.size() > kMaxDeletableKeyBytes || key.find("..") != std::string::npos)
    return RemovalPlan::none;
  std::optional<R2Config> r2 = effectiveR2Config(db, &config);
  if (!r2) return RemovalPlan::none;
  auto client = NewR2S3APIClient(r2->endpoint, r2->region, r2->accessKeyID, r2->secretAccessKey);
  if (!client) return RemovalPlan::clientFailed;
  out = {*client, r2->bucket, std::move(key)};
  return RemovalPlan::ready;
}

}  // namespace

void HandleAPIUploadDelete(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser* user = &ctx.user();
  std::optional<int64_t> fileID = readDeleteRequest(req.body);
  if (!fileID) return uploadRefuse(res, 400, "error_invalid_request");
  Database& db = ctx.db();

  auto found = stores::ownUpload(db, *fileID, user->ID);
  if (!found) return respondError(req, res, found.error());
  if (!*found) return uploadRefuse(res, 404, "upload_file_not_found");
  const stores::OwnUpload& file = **found;
  if (!deletableKind(lowerAsciiTrimmed(file.kind))) return uploadRefuse(res, 403, "upload_delete_denied");
  if (!deletableStatus(lowerAsciiTrimmed(file.status))) return uploadRefuse(res, 409, "upload_delete_denied");
  // An itemID below 1 means the row names no item, and this check is passed over. Otherwise the
  // item must belong to the member and must not be published.
  if (file.itemID >= 1 &&
      (file.itemOwnerID != user->ID || file.itemStatus == stores::code(stores::ItemStatus::Published))) {
    return uploadRefuse(res, 403, "upload_delete_denied");
  }
  // The check above knows only the item named on the upload row. This one asks by file id, so it
  // also covers a row whose itemID is below 1.
  Result<bool> live = stores::fileNamedByPublishedItem(db, *fileID);
  if (!live) return respondError(req, res, live.error());
  if (*live) return uploadRefuse(res, 403, "upload_delete_denied");

  UploadObject removal;
  const RemovalPlan plan = planRemoval(db, ctx.config(), file.objectKey, removal);
  if (plan == RemovalPlan::clientFailed) return uploadFailure(req, res, ErrorKind::Internal, "upload_delete_r2_failed");

  // The row and everything naming it go in one transaction with a record of the object among
  // the leftovers; the store is asked only after the commit. A failed transaction removes nothing,
  // and an object the store does not remove now is removed by the sweep through its record.
  std::optional<CallContext> call;
  // Opened before the transaction: without a call context the handler stops here with the row
  // still in place.
  if (plan == RemovalPlan::ready) {
    call = beginOutsideCall(req, res, ctx, OutsideService::ObjectStore, kDeleteTimeout);
    if (!call) return;
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  bool released = false;
  std::optional<RecordedRemoval> recorded;
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    // Cleared on entry so that, should the body run again, no record from an earlier attempt that
    // was rolled back is left for the store removal.
    recorded.reset();
    auto rowDeleted = stores::releaseOwnUploadTx(tx, *fileID, user->ID);
    if (!rowDeleted) return std::unexpected(rowDeleted.error());
    released = *rowDeleted;
    // A row that was not released is no error for the transaction; `released` stays false and
    // becomes the 404 below. That can happen when another request removed the row after it was
    // read above.
    if (!released || plan != RemovalPlan::ready) return {};
    auto noted = recordObjectRemoval(tx, removal.bucket, removal.key, now);
    if (!noted) return std::unexpected(noted.error());
    recorded = std::move(*noted);
    return {};
  });
  if (!done) return uploadFailure(req, res, done.error(), ErrorKind::Internal, "upload_delete_failed");
  if (!released) return uploadRefuse(res, 404, "upload_file_not_found");
  // A record exists only under RemovalPlan::ready, which is also when `call` and `removal.client`
  // were filled, so both may be dereferenced here.
  if (recorded) {
    if (Status removed = removeRecordedObject(db, *call, *removal.client, *recorded, now); !removed) {
      logf("[api/upload/delete] r2 file_id=%lld key=%s left to the sweep: %s", static_cast<long long>(*fileID),
           removal.key.c_str(), removed.error().message.c_str());
    }
  }
  jsonPayload(res, true, Map{{"file_id", *fileID}});
}

}  // namespace vt::accounts
