/*
 * Builds and signs requests to an S3 store, then either hands the result out as a URL or performs
 * it over HTTP. Both paths take one timestamp, derive the credential scope from it, fill a
 * sigv4::Request and sign that, so whatever goes out must match what was signed. Presigning puts
 * the credentials in the query and does no I/O, while sending puts them in an authorization
 * header. The client is shared as const and its methods change no member.
 */
#include "platform/s3/s3_client.h"

#include <cstdlib>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/s3/s3_xml.h"

namespace vt::s3 {

using namespace vt::net;

namespace {

// Seven days, 604800 seconds, is the longest lifetime Signature Version 4 allows for a presigned
// URL.
constexpr std::chrono::seconds kMaxPresignLifetime{7 * 24 * 3600};

// Reuses the encoding and order of the signed canonical query, so the URL carries the same query
// text that was hashed. An empty query adds no "?".
std::string urlWithQuery(std::string url, const sigv4::Pairs& query) {
  if (!query.empty()) url += "?" + sigv4::canonicalQuery(query);
  return url;
}

}  // namespace

Result<std::shared_ptr<const S3Client>> S3Client::create(std::string_view endpoint, std::string_view region,
                                                         std::string accessKeyID, std::string secretAccessKey) {
  auto ep = S3Endpoint::parse(endpoint);
  if (!ep) return std::unexpected(ep.error());
  if (accessKeyID.empty() || secretAccessKey.empty()) return fail("s3 client: missing access key");
  std::string signingRegion = region.empty() ? "auto" : std::string(region);
  // The constructor is private, so std::make_shared could not reach it.
  return std::shared_ptr<const S3Client>(
      new S3Client(std::move(*ep), std::move(signingRegion), std::move(accessKeyID), std::move(secretAccessKey)));
}

Result<PresignedRequest> S3Client::presign(std::string_view method, std::string_view bucket, std::string_view key,
                                           const sigv4::Pairs& query, const sigv4::Pairs& headers,
                                           std::chrono::seconds lifetime,
                                           std::chrono::system_clock::time_point signedAt) const {
  if (lifetime.count() < 1 || lifetime > kMaxPresignLifetime)
    return fail("presign: expiry must be between 1 second and 7 days");
  std::string amzTime = sigv4::amzDate(signedAt);
  // The scope's date is cut from amzTime rather than read from the clock again, so the two cannot
  // disagree around midnight: "20130524T000000Z" gives "20130524".
  sigv4::Scope scope{amzTime.substr(0, 8), region_};

  PresignedRequest out;
  // The body is unknown when a URL is presigned, so the literal UNSIGNED-PAYLOAD stands where its
  // hash would go.
  sigv4::Request req{
      std::string(method), endpoint_.objectPath(bucket, key), query, {}, std::string(sigv4::kUnsignedPayload)};
  std::string host = endpoint_.hostHeader(bucket);
  req.headers.emplace_back("host", host);
  out.signedHeaders["Host"] = host;
  // The signature needs lower-case names, while the caller gets each name back as it was given.
  for (const auto& [name, value] : headers) {
    req.headers.emplace_back(lowerAscii(name), value);
    out.signedHeaders[name] = value;
  }
  req.query.emplace_back("X-Amz-Algorithm", std::string(sigv4::kAlgorithm));
  req.query.emplace_back("X-Amz-Credential", accessKeyID_ + "/" + scope.text());
  req.query.emplace_back("X-Amz-Date", amzTime);
  req.query.emplace_back("X-Amz-Expires", std::to_string(lifetime.count()));
  // Must follow the last change to req.headers, because the list names exactly the headers that
  // get signed.
  req.query.emplace_back("X-Amz-SignedHeaders", sigv4::signedHeaderNames(req.headers));
  std::string signature = sigv4::sign(secretAccessKey_, scope, amzTime, req);
  // The signature cannot cover itself, so it is appended after signing. The "&" is right even for
  // an empty caller query, since the X-Amz parameters are already there.
  out.url = urlWithQuery(endpoint_.objectURL(bucket, key), req.query) + "&X-Amz-Signature=" + signature;
  return out;
}

Result<HttpReply> S3Client::send(std::string_view method, std::string_view bucket, std::string_view key,
                                 const sigv4::Pairs& query, const sigv4::Pairs& headers, const std::string& body,
                                 const CallContext& ctx, const BodySink& sink) const {
  std::string amzTime = sigv4::amzDate(std::chrono::system_clock::now());
  sigv4::Scope scope{amzTime.substr(0, 8), region_};
  sigv4::Request req{std::string(method), endpoint_.objectPath(bucket, key), query, {}, sigv4::sha256Hex(body)};
  req.headers.emplace_back("host", endpoint_.hostHeader(bucket));
  req.headers.emplace_back("x-amz-content-sha256", req.payloadHash);
  req.headers.emplace_back("x-amz-date", amzTime);
  // Extra headers join before signing, so they are covered by the signature as well.
  for (const auto& [name, value] : headers) req.headers.emplace_back(lowerAscii(name), value);
  std::string signature = sigv4::sign(secretAccessKey_, scope, amzTime, req);

  HttpCall call{std::string(method), urlWithQuery(endpoint_.objectURL(bucket, key), query), req.headers, body};
  // Added to the outgoing call only, after signing; req.headers stays the signed set that
  // SignedHeaders lists.
  call.headers.emplace_back("authorization",
                            strf("%s Credential=%s/%s, SignedHeaders=%s, Signature=%s",
                                 std::string(sigv4::kAlgorithm).c_str(), accessKeyID_.c_str(), scope.text().c_str(),
                                 sigv4::signedHeaderNames(req.headers).c_str(), signature.c_str()));
  return httpTransfer(call, ctx, sink, storeCallOptions());
}

Result<int64_t> S3Client::headObject(std::string_view bucket, std::string_view key, const CallContext& ctx) const {
  auto reply = send("HEAD", bucket, key, {}, {}, "", ctx);
  if (!reply) return std::unexpected(reply.error());
  if (reply->status != 200) return std::unexpected(replyError("HEAD", key, *reply));
  std::string length = reply->header("content-length");
  char* end = nullptr;
  long long size = std::strtoll(length.c_str(), &end, 10);
  // The whole header must be a non-negative number: "12x" leaves end at the "x" and is refused, as
  // is an absent length.
  if (length.empty() || *end || size < 0) return fail("s3 HEAD " + std::string(key) + ": no content length");
  return static_cast<int64_t>(size);
}

HttpOptions storeCallOptions() {
  return HttpOptions{.label = "s3 request", .tooLongFailure = "s3 reply body too large"};
}

// Code and Message come from the XML error body. A reply without one, as for HEAD, yields just "s3
// HEAD key: status 404".
Error replyError(std::string_view method, std::string_view key, const HttpReply& reply) {
  std::string code = xml::text(reply.body, "Code");
  std::string message = xml::text(reply.body, "Message");
  std::string text = strf("s3 %s %s: status %ld", std::string(method).c_str(), std::string(key).c_str(), reply.status);
  if (!code.empty()) text += " " + code;
  if (!message.empty()) text += ": " + message;
  return Error{text};
}

}  // namespace vt::s3
