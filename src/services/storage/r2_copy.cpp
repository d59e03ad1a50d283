/*
 * Copies an object within its bucket on condition that its ETag still matches. The reply ends as
 * the new ETag, an empty optional when the source changed, or an error.
 */
#include "platform/s3/s3_xml.h"
#include "services/storage/r2_object_store.h"

namespace vt::services {

using namespace vt::net;
using namespace vt::s3;

namespace {

std::string unquoted(std::string_view etag) {
  while (etag.starts_with('"')) etag.remove_prefix(1);
  while (etag.ends_with('"')) etag.remove_suffix(1);
  return std::string(etag);
}

}  // namespace

Result<std::optional<std::string>> R2CopyObject(const CallContext& ctx, const S3Client& client, std::string_view bucket,
                                                std::string_view sourceKey, std::string_view destKey,
                                                std::string_view etag) {
  // The ETag is passed in without quotes, and the header needs them put back.
  const sigv4::Pairs headers{
      {"x-amz-copy-source", "/" + std::string(bucket) + "/" + sigv4::uriEncode(sourceKey, true)},
      {"x-amz-copy-source-if-match", "\"" + std::string(etag) + "\""},
  };
  auto reply = client.send("PUT", bucket, destKey, {}, headers, "", ctx);
  if (!reply) return std::unexpected(reply.error());
  // 412 means the condition did not hold, which is an ordinary outcome here and not an error.
  if (reply->status == 412) return std::optional<std::string>();
  // A copy can fail after its 200 has been sent: the error then comes as the body.
  if (reply->status != 200 || reply->body.find("<Error>") != std::string::npos) {
    return std::unexpected(replyError("PUT", destKey, *reply));
  }
  std::string copied = unquoted(xml::text(reply->body, "ETag"));
  // An empty tag would leave the caller nothing to compare, so it counts as a failure.
  if (copied.empty()) return fail("s3 PUT " + std::string(destKey) + ": copy reply without an ETag");
  return std::optional<std::string>(std::move(copied));
}

}  // namespace vt::services
