/*
 * Deletes many objects through the multi-object delete request. Keys are normalised and grouped,
 * each group becomes one XML body with its MD5 header, and the reply is searched for keys the
 * store refused. Groups go out one after another, and a failure leaves the earlier ones deleted.
 */
#include <openssl/evp.h>

#include "platform/base/format.h"
#include "platform/s3/s3_xml.h"
#include "services/storage/r2_object_store.h"

namespace vt::services {

using namespace vt::net;
using namespace vt::s3;

namespace {

// The most keys S3 accepts in one DeleteObjects request.
constexpr std::size_t kDeleteBatch = 1000;

// DeleteObjects requires an integrity header over the body.
std::string base64MD5(std::string_view body) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(body.data(), body.size(), digest, &len, EVP_md5(), nullptr);
  // Base64 writes 4 characters for every 3 bytes begun, plus a closing NUL: the 16 bytes of an MD5
  // give 24 characters.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n));
}

// Quiet mode makes the store list only the keys that failed. Escaping keeps a key with an
// ampersand from breaking the XML.
std::string deleteRequestBody(const std::vector<std::string>& keys) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<Delete xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Quiet>true</Quiet>";
  for (const std::string& key : keys) body += "<Object><Key>" + xml::escape(key) + "</Key></Object>";
  body += "</Delete>";
  return body;
}

Status deleteBatch(const CallContext& ctx, const S3Client& client, std::string_view bucket,
                   const std::vector<std::string>& keys) {
  std::string body = deleteRequestBody(keys);
  sigv4::Pairs headers{{"Content-Type", "application/xml"}, {"Content-MD5", base64MD5(body)}};
  auto reply = client.send("POST", bucket, "", {{"delete", ""}}, headers, body, ctx);
  if (!reply) return std::unexpected(reply.error());
  if (reply->status != 200) return std::unexpected(replyError("POST", "?delete", *reply));
  // A 200 covers the request as a whole, so single keys can still have failed; only the first is
  // reported.
  auto failed = xml::elements(reply->body, "Error");
  if (failed.empty()) return {};
  std::string_view first = failed.front();
  return fail(strf("r2 delete: key=%s code=%s msg=%s", xml::text(first, "Key").c_str(),
                   xml::text(first, "Code").c_str(), xml::text(first, "Message").c_str()));
}

}  // namespace

Status R2DeleteObjectKeys(const CallContext& ctx, const S3Client& client, std::string_view bucket,
                          const std::vector<std::string>& keys) {
  for (std::size_t start = 0; start < keys.size(); start += kDeleteBatch) {
    std::vector<std::string> batch;
    // With 2500 keys the batches start at 0, 1000 and 2000; a dropped key leaves its batch
    // shorter.
    for (std::size_t i = start; i < keys.size() && i < start + kDeleteBatch; ++i) {
      std::string key = SanitizeR2ObjectKey(keys[i]);
      if (!key.empty()) batch.push_back(std::move(key));
    }
    if (batch.empty()) continue;
    if (auto st = deleteBatch(ctx, client, bucket, batch); !st) return st;
  }
  return {};
}

}  // namespace vt::services
