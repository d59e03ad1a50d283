#include <algorithm>
#include <chrono>
#include <ctime>

#include "accounts/upload_api.h"
#include "accounts/upload_request.h"
#include "accounts/upload_rules.h"
#include "core/chrome/json_fields.h"
#include "core/settings/site_settings.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/database.h"
#include "db/named_lock.h"
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "services/item_files/stale_upload_sweep.h"
#include "services/storage/r2_object_store.h"
#include "services/storage/r2_settings.h"
#include "stores/items/item_writes.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::s3;

namespace {

constexpr int64_t kUploadPresignMaxSeconds = 300;

struct PresignRequest {
  std::string kind;
  std::string fileName;
  std::string contentType;
  int64_t sizeBytes = 0;
};

std::optional<PresignRequest> readPresignRequest(const std::string& body) {
  auto obj = json_fields::parseObject(body);
  if (!obj) return std::nullopt;
  PresignRequest r;
  std::string camelContentType;
  if (!json_fields::readString(*obj, "kind", r.kind) || !json_fields::readString(*obj, "filename", r.fileName) ||
      !json_fields::readString(*obj, "content_type", r.contentType) ||
      !json_fields::readString(*obj, "contentType", camelContentType) ||
      !json_fields::readInt(*obj, "size_bytes", r.sizeBytes)) {
    return std::nullopt;
  }
  if (r.contentType.empty()) r.contentType = camelContentType;
  return r;
}

// The headers the browser itself must add to its PUT: it sets Host and Content-Length on its
// own (scripts may not), and the signature still holds it to the declared length.
Map browserHeaders(const PresignedRequest& presigned) {
  Map out;
  for (const auto& [name, value] : presigned.signedHeaders) {
    if (equalFoldAscii(name, "host") || equalFoldAscii(name, "content-length")) continue;
    out.insert_or_assign(name, value);
  }
  return out;
}

}  // namespace

void HandleAPIUploadPresign(http::Request& req, http::Response& res, const MemberContext& ctx) {
  const SessionUser* user = &ctx.user();
  const Config* config = &ctx.config();
  Database& db = ctx.db();
  std::optional<R2Config> r2 = effectiveR2Config(db, config);
  if (!r2) return uploadFailure(req, res, ErrorKind::Unavailable, "upload_r2_not_configured");

  std::optional<PresignRequest> in = readPresignRequest(req.body);
  if (!in) return uploadRefuse(res, 400, "error_invalid_request");
  const std::string kind = lowerAsciiTrimmed(in->kind);
  const int64_t maxBytes = uploadLimitBytes(kind, *r2);
  if (maxBytes == 0) return uploadRefuse(res, 400, "upload_invalid_kind");
  if (in->sizeBytes <= 0 || in->sizeBytes > maxBytes) return uploadRefuse(res, 400, "upload_size_exceeded");
  const std::string extension = fileNameExtension(in->fileName);
  std::optional<std::string> contentType = acceptedUploadContentType(kind, extension, in->contentType);
  if (!contentType) return uploadRefuse(res, 400, "upload_invalid_ext");

  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const std::string key = newUploadObjectKey(extension, now);
  const std::string fileName = safeOriginalFilename(in->fileName);
  // The URL lets its holder replace the object until it expires, also after completion; a store
  // checks expiry when a transfer starts, so a short life does not cut off slow uploads.
  const int64_t lifetime =
      std::min(r2->presignSeconds > 0 ? r2->presignSeconds : kDefaultPresignSeconds, kUploadPresignMaxSeconds);
  auto client = NewR2S3APIClient(r2->endpoint, r2->region, r2->accessKeyID, r2->secretAccessKey);
  if (!client) return respondError(req, res, client.error());
  // The signature covers the length, so the store refuses a body of any other size.
  auto presigned = (*client)->presign(
      "PUT", r2->bucket, key, {}, {{"Content-Type", *contentType}, {"Content-Length", std::to_string(in->sizeBytes)}},
      std::chrono::seconds(lifetime), std::chrono::system_clock::now());
  if (!presigned) return respondError(req, res, presigned.error());

  // Each presigned URL admits one upload of up to the kind's limit: a member may hold only so
  // many unfinished ones. The count and the new row go under the member's lock, so requests sent
  // at once cannot all pass the count.
  const stores::PendingUpload upload{.userID = user->ID,
                                     .kind = kind,
                                     .bucket = r2->bucket,
                                     .objectKey = key,
                                     .originalFilename = fileName,
                                     .sizeBytes = in->sizeBytes,
                                     .contentType = *contentType,
                                     .createdAt = now};
  int64_t fileID = 0;
  Status stored = withNamedLock(db, "vt_upload_presign_" + std::to_string(user->ID), [&](SqlRunner& run) -> Status {
    auto pending = stores::countPendingUploads(run, user->ID, now - kPendingUploadGraceSeconds);
    if (!pending) return std::unexpected(pending.error());
    if (*pending >= kMaxPendingUploadsPerMember) return {};
    auto inserted = stores::insertPendingUpload(run, upload);
    if (!inserted) return std::unexpected(inserted.error());
    fileID = *inserted;
    return {};
  });
  if (!stored) return respondError(req, res, stored.error());
  if (fileID == 0) return uploadRefuse(res, 429, "upload_too_many_pending");
  jsonPayload(res, true,
              Map{{"file_id", fileID},
                  {"put_url", presigned->url},
                  {"headers", browserHeaders(*presigned)},
                  {"object_key", key},
                  {"expires_in", lifetime},
                  {"bucket", r2->bucket},
                  {"max_bytes", maxBytes},
                  {"public_base", effectiveR2PublicURL(db, r2->publicURL)}});
}

}  // namespace vt::accounts
