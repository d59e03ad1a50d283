#include <chrono>
#include <ctime>

#include "accounts/account_rules.h"
#include "accounts/upload_api.h"
#include "accounts/upload_request.h"
#include "accounts/upload_rules.h"
#include "core/chrome/json_fields.h"
#include "core/session/request_context.h"
#include "core/web/json_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/ascii.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/archive_index/archive_index_queue.h"
#include "services/archive_index/archive_index_state.h"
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

namespace {

// A store that accepts and never answers holds a worker no longer than this.
constexpr auto kHeadTimeout = std::chrono::seconds(10);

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
  if (body.size() > kUploadBodyLimit) return std::nullopt;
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
HeadOutcome headStoredObject(const CallContext& call, const R2Config& r2, std::string_view bucket,
                             const std::string& key, StoredObject& out) {
  auto client = NewR2S3APIClient(r2.endpoint, r2.region, r2.accessKeyID, r2.secretAccessKey);
  if (!client) return HeadOutcome::failed;
  auto reply = (*client)->send("HEAD", bucket, key, {}, {}, "", call);
  if (!reply) return HeadOutcome::failed;
  if (reply->status == 404) return HeadOutcome::missing;
  if (reply->status != 200) return HeadOutcome::failed;
  out.size = parseInt64Clamped(reply->header("content-length"));
  out.etag = unquote(reply->header("etag"));
  return out.size > 0 ? HeadOutcome::found : HeadOutcome::missing;
}

void replyReady(http::Response& res, int64_t fileID) {
  jsonPayload(res, true, Map{{"file_id", fileID}, {"status", "ready"}});
}

}  // namespace

void HandleAPIUploadComplete(http::Request& req, http::Response& res) {
  const RequestContext* ctx = uploadCaller(req, res);
  if (!ctx) return;
  const std::optional<SessionUser>& user = ctx->user();
  std::optional<CompleteRequest> in = readCompleteRequest(req.body);
  if (!in) return uploadRefuse(res, 400, "error_invalid_request");
  const std::shared_ptr<Database>& db = ctx->db();
  if (!db) return jsonMsg(res, 500, false, "db");

  auto found = stores::itemFileByID(*db, in->fileID);
  if (!found) {
    logf("[api/upload/complete] file_id=%lld read: %s", static_cast<long long>(in->fileID),
         found.error().message.c_str());
    return uploadRefuse(res, 500, "upload_complete_failed");
  }
  if (!*found) return uploadRefuse(res, 404, "upload_file_not_found");
  const stores::ItemFile& file = **found;
  if (file.userID != user->ID) return uploadRefuse(res, 403, "error_invalid_request");

  const std::string status = lowerAsciiTrimmed(file.status);
  if (status == "ready") {
    if (in->etag == file.etag) return replyReady(res, in->fileID);
    return uploadRefuse(res, 409, "upload_file_bad_state");
  }
  if (status != "pending") return uploadRefuse(res, 409, "upload_file_bad_state");

  auto config = configOf(*ctx);
  std::optional<R2Config> r2 = effectiveR2Config(db.get(), config.get());
  if (!r2) return uploadRefuse(res, 503, "upload_r2_not_configured");
  std::string bucket(utf8::trimmedCopy(file.bucket));
  if (bucket.empty()) bucket = r2->bucket;
  const std::string key = SanitizeR2ObjectKey(file.objectKey);
  const std::string kind = lowerAsciiTrimmed(file.kind);
  StoredObject object;
  std::optional<CallContext> call = beginOutsideCall(req, res, OutsideService::ObjectStore, kHeadTimeout);
  if (!call) return;
  const HeadOutcome head = headStoredObject(*call, *r2, bucket, key, object);
  call.reset();
  switch (head) {
    case HeadOutcome::missing:
      return uploadRefuse(res, 409, "upload_object_missing");
    case HeadOutcome::failed:
      return uploadRefuse(res, 502, "upload_complete_failed");
    case HeadOutcome::found:
      break;
  }
  if (object.size > uploadLimitBytes(kind, *r2)) return uploadRefuse(res, 400, "upload_size_exceeded");
  if (!object.etag.empty() && in->etag != object.etag) {
    return uploadRefuse(res, 409, "upload_file_bad_state");
  }

  auto updated = stores::completePendingUpload(*db, in->fileID, user->ID, object.etag, object.size,
                                               static_cast<int64_t>(std::time(nullptr)));
  if (!updated) return uploadRefuse(res, 500, "upload_complete_failed");
  if (kind == "archive") {
    if (auto reset = resetArchiveIndexPending(*db, in->fileID); !reset) {
      logf("[api/upload/complete] file_id=%lld index reset: %s", static_cast<long long>(in->fileID),
           reset.error().message.c_str());
    }
    EnqueueArchiveIndex(in->fileID);
  }
  replyReady(res, in->fileID);
}

}  // namespace vt::accounts
