#pragma once
// The object-store operations the site needs: presigned browser uploads and attachment
// downloads, batch deletion and key normalising. Callers pass the effective settings in.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/net/call_context.h"
#include "platform/s3/s3_client.h"

namespace vt::services {

// A client for the endpoint with a static key pair; a blank region signs for "auto".
Result<std::shared_ptr<const s3::S3Client>> NewR2S3APIClient(std::string_view endpoint, std::string_view region,
                                                             std::string_view accessKeyID,
                                                             std::string_view secretAccessKey);

class R2Presigner {
 public:
  R2Presigner(std::shared_ptr<const s3::S3Client> client, std::string bucket)
      : client_(std::move(client)), bucket_(std::move(bucket)) {}

  // A presigned PUT of the key; the content type (when non-blank) is signed and returned among
  // the headers the browser must send.
  Result<s3::PresignedRequest> PresignPut(std::string_view key, std::string_view contentType,
                                          std::chrono::seconds lifetime) const;
  // A presigned GET; a non-blank file name makes the store answer with an attachment
  // Content-Disposition for it.
  Result<std::string> PresignGetObjectAttachment(std::string_view key, std::string_view fileName,
                                                 std::chrono::seconds lifetime) const;

  const std::string& bucket() const { return bucket_; }

 private:
  std::shared_ptr<const s3::S3Client> client_;
  std::string bucket_;
};

Result<R2Presigner> NewR2Presigner(std::string_view endpoint, std::string_view region, std::string_view accessKeyID,
                                   std::string_view secretAccessKey, std::string_view bucket);

// attachment; filename="<ASCII fallback>"; filename*=UTF-8''<every byte of the name encoded>
std::string buildAttachmentContentDisposition(std::string_view name);
// Letters, digits and - . _ ~ copied, every other byte as %XX.
std::string encodeRFC5987Bytes(std::string_view text);

// White space trimmed and leading slashes dropped (with the white space after each); may be "".
std::string SanitizeR2ObjectKey(std::string_view key);

// Copies the object to destKey within the bucket, only while it still carries the ETag: the
// copy's ETag, unquoted, or none when the object changed. Stores that ignore the condition copy
// whatever is there, so callers compare the ETag answered.
Result<std::optional<std::string>> R2CopyObject(const net::CallContext& ctx, const s3::S3Client& client,
                                                std::string_view bucket, std::string_view sourceKey,
                                                std::string_view destKey, std::string_view etag);

// Deletes the objects in batches of 1000 input positions (blank keys dropped), stopping at the
// first failed request or failed key. Missing objects are not failures.
Status R2DeleteObjectKeys(const net::CallContext& ctx, const s3::S3Client& client, std::string_view bucket,
                          const std::vector<std::string>& keys);

}  // namespace vt::services
