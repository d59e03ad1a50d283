/*
 * Signs time-limited upload and download requests and prepares the file names and keys that go
 * with them. The factory builds a client and hands it to the presigner, which then signs each
 * request for its one bucket from the current time. Download names travel as a query parameter
 * that sets the reply's Content-Disposition.
 */
#include "platform/base/utf8.h"
#include "platform/s3/sigv4.h"
#include "services/storage/r2_object_store.h"

namespace vt::services {

using namespace vt::s3;

namespace {

constexpr std::size_t kMaxFallbackBytes = 200;

}  // namespace

Result<std::shared_ptr<const S3Client>> NewR2S3APIClient(std::string_view endpoint, std::string_view region,
                                                         std::string_view accessKeyID,
                                                         std::string_view secretAccessKey) {
  return S3Client::create(endpoint, region, std::string(accessKeyID), std::string(secretAccessKey));
}

Result<R2Presigner> NewR2Presigner(std::string_view endpoint, std::string_view region, std::string_view accessKeyID,
                                   std::string_view secretAccessKey, std::string_view bucket) {
  auto client = NewR2S3APIClient(endpoint, region, accessKeyID, secretAccessKey);
  if (!client) return std::unexpected(client.error());
  return R2Presigner(std::move(*client), std::string(bucket));
}

Result<PresignedRequest> R2Presigner::PresignPut(std::string_view key, std::string_view contentType,
                                                 std::chrono::seconds lifetime) const {
  sigv4::Pairs headers;
  // A signed header must be sent with the same value, or the store rejects the upload.
  if (!contentType.empty()) headers.emplace_back("Content-Type", std::string(contentType));
  return client_->presign("PUT", bucket_, key, {}, headers, lifetime, std::chrono::system_clock::now());
}

Result<std::string> R2Presigner::PresignGetObjectAttachment(std::string_view key, std::string_view fileName,
                                                            std::chrono::seconds lifetime) const {
  sigv4::Pairs query;
  std::string_view name = utf8::trimSpace(fileName);
  if (!name.empty()) query.emplace_back("response-content-disposition", buildAttachmentContentDisposition(name));
  auto presigned = client_->presign("GET", bucket_, key, query, {}, lifetime, std::chrono::system_clock::now());
  if (!presigned) return std::unexpected(presigned.error());
  return std::move(presigned->url);
}

// RFC 5987 keeps the same unreserved bytes as the signature's URI encoding and escapes the rest.
std::string encodeRFC5987Bytes(std::string_view text) { return sigv4::uriEncode(text, false); }

// Gives the name twice: a plain ASCII form as the fallback and the full name percent-encoded. Each
// character outside printable ASCII becomes one underscore, so é.zip gives _.zip and %C3%A9.zip.
std::string buildAttachmentContentDisposition(std::string_view name) {
  std::string fallback;
  for (std::string_view rest = name; !rest.empty();) {
    utf8::Decoded d = utf8::decode(rest);
    // A double quote would end the quoted file name early, and a control character could break the
    // header.
    bool printable = d.size == 1 && d.rune >= 0x20 && d.rune <= 0x7E && d.rune != '"';
    fallback += printable ? static_cast<char>(d.rune) : '_';
    rest.remove_prefix(d.size);
  }
  if (fallback.empty()) fallback = "download.bin";
  // The fallback holds single-byte characters only, so the cut cannot split one; the encoded name
  // keeps its full length.
  if (fallback.size() > kMaxFallbackBytes) fallback.resize(kMaxFallbackBytes);
  return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encodeRFC5987Bytes(name);
}

// Trimming again after each slash matters for input such as "/ / a/b", which becomes a/b. Inner
// slashes stay.
std::string SanitizeR2ObjectKey(std::string_view key) {
  key = utf8::trimSpace(key);
  while (key.starts_with('/')) key = utf8::trimSpace(key.substr(1));
  return std::string(key);
}

}  // namespace vt::services
