#include <chrono>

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
constexpr std::size_t kMaxDeletableKeyBytes = 512;

std::optional<int64_t> readDeleteRequest(const std::string& body) {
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

RemovalPlan planRemoval(Database& db, const Config& config, std::string_view objectKey, ObjectRemoval& out) {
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
  if (file.itemID >= 1 &&
      (file.itemOwnerID != user->ID || file.itemStatus == stores::code(stores::ItemStatus::Published))) {
    return uploadRefuse(res, 403, "upload_delete_denied");
  }
  Result<bool> live = stores::fileNamedByPublishedItem(db, *fileID);
  if (!live) return respondError(req, res, live.error());
  if (*live) return uploadRefuse(res, 403, "upload_delete_denied");

  ObjectRemoval removal;
  const RemovalPlan plan = planRemoval(db, ctx.config(), file.objectKey, removal);
  if (plan == RemovalPlan::clientFailed) return uploadFailure(req, res, ErrorKind::Internal, "upload_delete_r2_failed");

  // The row is released first and committed only once the object is gone: a failed release
  // leaves the object the row still names, and a store that cannot remove the object leaves
  // the row, so the member is told and nothing is left that no row names.
  std::optional<CallContext> call;
  if (plan == RemovalPlan::ready) {
    call = beginOutsideCall(req, res, ctx, OutsideService::ObjectStore, kDeleteTimeout);
    if (!call) return;
  }
  enum class Outcome { Released, NotFound, StoreFailed };
  Outcome outcome = Outcome::Released;
  Status done = withTransaction(db, [&](Transaction& tx) -> Status {
    outcome = Outcome::Released;
    auto rowDeleted = stores::releaseOwnUploadTx(tx, *fileID, user->ID);
    if (!rowDeleted) return std::unexpected(rowDeleted.error());
    if (!*rowDeleted) {
      outcome = Outcome::NotFound;
      return {};
    }
    if (plan != RemovalPlan::ready) return {};
    // Run again after a lost lock conflict, the removal of an object already gone succeeds.
    Status removed = R2DeleteObjectKeys(*call, *removal.client, removal.bucket, {removal.key});
    if (!removed) {
      logf("[api/upload/delete] r2 file_id=%lld key=%s err=%s", static_cast<long long>(*fileID), removal.key.c_str(),
           removed.error().message.c_str());
      outcome = Outcome::StoreFailed;
    }
    return removed;
  });
  if (outcome == Outcome::StoreFailed) return uploadFailure(req, res, ErrorKind::BadGateway, "upload_delete_r2_failed");
  if (!done) return uploadFailure(req, res, ErrorKind::Internal, "upload_delete_failed");
  if (outcome == Outcome::NotFound) return uploadRefuse(res, 404, "upload_file_not_found");
  jsonPayload(res, true, Map{{"file_id", *fileID}});
}

}  // namespace vt::accounts
