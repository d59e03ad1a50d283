#pragma once
// An S3 API client bound to one endpoint, region and static key pair: presigned URLs and
// header-signed requests (AWS Signature Version 4) over libcurl.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/net/call_context.h"
#include "platform/net/http_transfer.h"
#include "platform/s3/s3_endpoint.h"
#include "platform/s3/sigv4.h"

namespace vt::s3 {

struct PresignedRequest {
  std::string url;
  // Every header the signature covers (Host included), name as given to its value; the
  // browser must send exactly these.
  std::map<std::string, std::string> signedHeaders;
};

class S3Client {
 public:
  // A blank region signs for "auto".
  static Result<std::shared_ptr<const S3Client>> create(std::string_view endpoint, std::string_view region,
                                                        std::string accessKeyID, std::string secretAccessKey);

  // A URL that performs the request until lifetime after signedAt. headers (names in their
  // usual case) are signed and must accompany the request.
  Result<PresignedRequest> presign(std::string_view method, std::string_view bucket, std::string_view key,
                                   const sigv4::Pairs& query, const sigv4::Pairs& headers,
                                   std::chrono::seconds lifetime, std::chrono::system_clock::time_point signedAt) const;

  // A header-signed request; the body is hashed into the signature. A non-2xx reply comes back
  // as a reply, not an error (see replyError).
  Result<net::HttpReply> send(std::string_view method, std::string_view bucket, std::string_view key,
                              const sigv4::Pairs& query, const sigv4::Pairs& headers, const std::string& body,
                              const net::CallContext& ctx, const net::BodySink& sink = {}) const;

  // The stored size of the object.
  Result<int64_t> headObject(std::string_view bucket, std::string_view key, const net::CallContext& ctx) const;

  const std::string& region() const { return region_; }

 private:
  S3Client(S3Endpoint endpoint, std::string region, std::string accessKeyID, std::string secretAccessKey)
      : endpoint_(std::move(endpoint)),
        region_(std::move(region)),
        accessKeyID_(std::move(accessKeyID)),
        secretAccessKey_(std::move(secretAccessKey)) {}

  S3Endpoint endpoint_;
  std::string region_;
  std::string accessKeyID_;
  std::string secretAccessKey_;
};

// How every call to the store runs, a presigned link the site tries itself included: failures
// read "s3 request: ..." and "s3 reply body too large".
net::HttpOptions storeCallOptions();

// "s3 GET key: status 403 SignatureDoesNotMatch: message" for a reply that is not a success.
Error replyError(std::string_view method, std::string_view key, const net::HttpReply& reply);

}  // namespace vt::s3
