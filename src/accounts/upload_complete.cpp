#include <chrono>
#include <ctime>

#include "accounts/upload_api.h"
#include "accounts/upload_request.h"
#include "accounts/upload_rules.h"
#include "core/chrome/json_fields.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/archive_index/archive_index_queue.h"
#include "services/archive_index/archive_index_state.h"
#include "services/item_files/object_leftovers.h"
#include "services/outside_calls/outside_calls.h"
#include "services/storage/r2_object_store.h"
#include "services/storage/r2_settings.h"
#include "stores/items/item_file_reads.h"
#include "stores/items/item_writes.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::net;
using namespace vt::s3;

namespace {

// A store that accepts and never answers holds a worker no longer than this per call; a copy of
// the largest upload inside the store takes longer than a look at it. The completion's calls (a
// look, a copy, two deletions) together end by their sum.
constexpr auto kStoreCallTimeout = std::chrono::seconds(10);
constexpr auto kCopyTimeout = std::chrono::seconds(60);
constexpr auto kCompletionTimeout = 3 * kStoreCallTimeout + kCopyTimeout;

struct CompleteRequest {
  int64_t fileID = 0;
  std::string etag;  // without surrounding quotes, never empty
  int64_t sizeBytes = 0;
};

std::string unquote(std::string_view s) {
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  return std::string(s);
}

std::optional<CompleteRequest> readCompleteRequest(const std::string& body) {
  auto obj = json_fields::parseObject(body);
  if (!obj) return std::nullopt;
  CompleteRequest r;
  if (!json_fields::readInt(*obj, "file_id", r.fileID) || !json_fields::readString(*obj, "etag", r.etag) ||
      !json_fields::readInt(*obj, "size_bytes", r.sizeBytes)) {
    return std::nullopt;
  }
  r.etag = unquote(r.etag);
  if (r.fileID <= 0 || r.etag.empty() || r.sizeBytes <= 0) return std::nullopt;
  return r;
}

struct StoredObject {
  int64_t size = 0;
  std::string etag;
};
enum class HeadOutcome { found, missing, failed };

// What the store holds under the key: the completion trusts only this, never the browser.
HeadOutcome headStoredObject(const CallContext& call, const S3Client& client, std::string_view bucket,
                             const std::string& key, StoredObject& out) {
  auto reply = client.send("HEAD", bucket, key, {}, {}, "", call.within(kStoreCallTimeout));
  if (!reply) return HeadOutcome::failed;
  if (reply->status == 404) return HeadOutcome::missing;
  if (reply->status != 200) return HeadOutcome::failed;
  out.size = parseInt64Clamped(reply->header("content-length"));
  out.etag = unquote(reply->header("etag"));
  return out.size > 0 ? HeadOutcome::found : HeadOutcome::missing;
}

void dropObject(const CallContext& call, const S3Client& client, std::string_view bucket, const std::string& key) {
  if (Status gone = R2DeleteObjectKeys(call.within(kStoreCallTimeout), client, bucket, {key}); !gone) {
    logf("[api/upload/complete] delete %s: %s", key.c_str(), gone.error().message.c_str());
  }
}

enum class KeepOutcome { kept, changed, failed };

// The member's presigned URL can write the uploaded key until it expires, also after completion:
// the file is kept under a fresh key nobody was given, copied only while it is the object that was
// checked, so what is indexed, approved and served is that object.
KeepOutcome keepCheckedObject(const CallContext& call, const S3Client& client, std::string_view bucket,
                              const std::string& uploadedKey, const std::string& keptKey, const std::string& etag) {
  auto copied = R2CopyObject(call.within(kCopyTimeout), client, bucket, uploadedKey, keptKey, etag);
  if (!copied) {
    logf("[api/upload/complete] copy %s: %s", uploadedKey.c_str(), copied.error().message.c_str());
    return KeepOutcome::failed;
  }
  if (!*copied) return KeepOutcome::changed;
  if (**copied != etag) {
    dropObject(call, client, bucket, keptKey);
    return KeepOutcome::changed;
  }
  return KeepOutcome::kept;
}

void replyReady(http::Response& res, int64_t fileID, const std::string& objectKey) {
  jsonPayload(res, true, Map{{"file_id", fileID}, {"status", "ready"}, {"object_key", objectKey}});
}

}  // namespace

void HandleAPIUploadComplete(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser* user = &ctx.user();
  std::optional<CompleteRequest> in = readCompleteRequest(req.body);
  if (!in) return uploadRefuse(res, 400, "error_invalid_request");
  Database& db = ctx.db();

  auto found = stores::itemFileByID(db, in->fileID);
  if (!found) return respondError(req, res, found.error());
  if (!*found) return uploadRefuse(res, 404, "upload_file_not_found");
  const stores::ItemFile& file = **found;
  if (file.userID != user->ID) return uploadRefuse(res, 403, "error_invalid_request");

  const std::string status = lowerAsciiTrimmed(file.status);
  if (status == "ready") {
    if (in->etag == file.etag) return replyReady(res, in->fileID, file.objectKey);
    return uploadRefuse(res, 409, "upload_file_bad_state");
  }
  if (status != "pending") return uploadRefuse(res, 409, "upload_file_bad_state");

  const Config* config = &ctx.config();
  std::optional<R2Config> r2 = effectiveR2Config(db, config);
  if (!r2) return uploadFailure(req, res, ErrorKind::Unavailable, "upload_r2_not_configured");
  std::string bucket(utf8::trimmedCopy(file.bucket));
  if (bucket.empty()) bucket = r2->bucket;
  const std::string key = SanitizeR2ObjectKey(file.objectKey);
  const std::string kind = lowerAsciiTrimmed(file.kind);
  auto client = NewR2S3APIClient(r2->endpoint, r2->region, r2->accessKeyID, r2->secretAccessKey);
  if (!client) return uploadFailure(req, res, client.error(), ErrorKind::BadGateway, "upload_complete_failed");
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  StoredObject object;
  const std::string keptKey = newUploadObjectKey(fileNameExtension(key), now);
  std::optional<CallContext> call = beginOutsideCall(req, res, ctx, OutsideService::ObjectStore, kCompletionTimeout);
  if (!call) return;
  switch (headStoredObject(*call, **client, bucket, key, object)) {
    case HeadOutcome::missing:
      return uploadRefuse(res, 409, "upload_object_missing");
    case HeadOutcome::failed:
      return uploadFailure(req, res, ErrorKind::BadGateway, "upload_complete_failed");
    case HeadOutcome::found:
      break;
  }
  if (object.size > uploadLimitBytes(kind, *r2)) return uploadRefuse(res, 400, "upload_size_exceeded");
  if (object.etag.empty()) return uploadFailure(req, res, ErrorKind::BadGateway, "upload_complete_failed");
  if (in->etag != object.etag) return uploadRefuse(res, 409, "upload_file_bad_state");
  switch (keepCheckedObject(*call, **client, bucket, key, keptKey, object.etag)) {
    case KeepOutcome::changed:
      return uploadRefuse(res, 409, "upload_file_bad_state");
    case KeepOutcome::failed:
      return uploadFailure(req, res, ErrorKind::BadGateway, "upload_complete_failed");
    case KeepOutcome::kept:
      break;
  }

  auto updated = stores::completePendingUpload(
      db, in->fileID, user->ID, {.objectKey = keptKey, .etag = object.etag, .sizeBytes = object.size, .at = now});
  if (!updated || *updated == 0) {
    // The row is not ours to complete any more (a completion that came first, a deletion): the
    // copy would be named by nothing.
    dropObject(*call, **client, bucket, keptKey);
    if (!updated) return respondError(req, res, updated.error());
    return uploadRefuse(res, 409, "upload_file_bad_state");
  }
  // The uploaded key goes now, and once more by the leftover sweep after its URL has expired, in
  // case the URL wrote it again.
  dropObject(*call, **client, bucket, key);
  call.reset();
  if (Status noted = recordObjectLeftovers(db, config, {key}, "upload kept under another key", now); !noted) {
    logf("[api/upload/complete] file_id=%lld leftover: %s", static_cast<long long>(in->fileID),
         noted.error().message.c_str());
  }
  if (kind == "archive") {
    if (auto reset = resetArchiveIndexPending(db, in->fileID); !reset) {
      logf("[api/upload/complete] file_id=%lld index reset: %s", static_cast<long long>(in->fileID),
           reset.error().message.c_str());
    }
    EnqueueArchiveIndex(in->fileID);
  }
  replyReady(res, in->fileID, keptKey);
}

}  // namespace vt::accounts
