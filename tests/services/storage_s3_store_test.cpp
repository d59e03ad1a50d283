// Against the test store started by scripts/services/s3.sh; skipped without it.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "platform/base/ascii.h"
#include "platform/net/http_transfer.h"
#include "platform/s3/s3_range_reader.h"
#include "services/storage/r2_object_store.h"
#include "support/storage_test_support.h"
#include "support/test_call.h"

namespace vt::services {

using namespace vt::net;
using namespace vt::s3;

namespace {

using std::chrono::seconds;

// The process id keeps parallel runs apart in a shared bucket, and the counter does the same for
// tests within one process.
std::string uniquePrefix() {
  static std::atomic<int> n{0};
  return "t" + std::to_string(::getpid()) + "-" + std::to_string(++n) + "/";
}

// A transport failure is recorded here and an empty reply returned, so callers can go straight on
// to compare status and body. Refusals by the store, such as 403, are ordinary replies and not
// failures.
HttpReply transfer(const std::string& method, const std::string& url, sigv4::Pairs headers = {},
                   std::string body = "") {
  auto reply = httpTransfer(HttpCall{method, url, std::move(headers), std::move(body)}, test::testCall(seconds(20)));
  EXPECT_TRUE(reply) << reply.error().message;
  return reply ? *reply : HttpReply{};
}

// Gives each test an S3 client, a presigner bound to the test bucket and a key prefix of its own.
// Objects are not removed afterwards, so tests have to build their keys from prefix to stay
// independent.
class StorageS3StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto env = test::s3TestEnv();
    // The skip macro returns from SetUp, so env is not dereferenced when the settings are absent.
    if (!env) GTEST_SKIP() << "VANTREL_TEST_S3_* not set (scripts/services/s3.sh start DIR PORT BUCKET)";
    this->env = *env;
    auto made = NewR2S3APIClient(env->endpoint, "", env->accessKey, env->secretKey);
    ASSERT_TRUE(made) << made.error().message;
    client = *made;
    auto p = NewR2Presigner(env->endpoint, "", env->accessKey, env->secretKey, env->bucket);
    ASSERT_TRUE(p) << p.error().message;
    presigner.emplace(std::move(*p));
    prefix = uniquePrefix();
  }

  // Uploads through a presigned PUT, as a browser does.
  void put(const std::string& key, const std::string& body,
           const std::string& contentType = "application/octet-stream") {
    auto url = presigner->PresignPut(key, contentType, seconds(60));
    ASSERT_TRUE(url) << url.error().message;
    sigv4::Pairs headers;
    // The signed headers must be sent exactly as signed or the store refuses the upload. Host is
    // left out because it follows from the URL.
    for (const auto& [name, value] : url->signedHeaders)
      if (name != "Host") headers.emplace_back(name, value);
    HttpReply reply = transfer("PUT", url->url, headers, body);
    ASSERT_EQ(reply.status, 200) << reply.body;
  }

  // The client reports a missing object only through its error text, so the status is searched for
  // there. Any other failure gives 0, which keeps a network error from passing as a deleted
  // object.
  long headStatus(const std::string& key) {
    auto size = client->headObject(env.bucket, key, test::testCall(seconds(20)));
    if (size) return 200;
    return size.error().message.find("status 404") != std::string::npos ? 404 : 0;
  }

  test::S3TestEnv env;
  std::shared_ptr<const S3Client> client;
  std::optional<R2Presigner> presigner;
  std::string prefix;
};

TEST_F(StorageS3StoreTest, PresignedPutThenPresignedGet) {
  // Spaces, parentheses and a plus sign are characters on which signer and store could differ in
  // escaping.
  const std::string key = prefix + "dir/hello world (1)+.txt";
  auto url = presigner->PresignPut(key, "text/plain", seconds(60));
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(url->signedHeaders.at("Content-Type"), "text/plain");
  EXPECT_EQ(url->signedHeaders.count("Host"), 1u);

  // The content type is part of the signature: another one is refused.
  EXPECT_EQ(transfer("PUT", url->url, {{"Content-Type", "text/html"}}, "x").status, 403);
  EXPECT_EQ(transfer("PUT", url->url, {{"Content-Type", "text/plain"}}, "hello").status, 200);

  // A file name of blanks counts as none, so the URL must not ask for a disposition.
  auto get = presigner->PresignGetObjectAttachment(key, "  ", seconds(60));
  ASSERT_TRUE(get) << get.error().message;
  EXPECT_EQ(get->find("response-content-disposition"), std::string::npos);
  HttpReply reply = transfer("GET", *get);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "hello");
  EXPECT_EQ(reply.header("content-type"), "text/plain");

  // Five is the length of hello, the body of the accepted upload; the refused one must have left
  // nothing behind.
  auto size = client->headObject(env.bucket, key, test::testCall(seconds(20)));
  ASSERT_TRUE(size) << size.error().message;
  EXPECT_EQ(*size, 5);
}

TEST_F(StorageS3StoreTest, TamperedAndExpiredURLsAreRefused) {
  const std::string key = prefix + "secret.bin";
  put(key, "payload");

  // The untouched URL has to work first, otherwise the refusals below would prove nothing.
  auto good = client->presign("GET", env.bucket, key, {}, {}, seconds(60), std::chrono::system_clock::now());
  ASSERT_TRUE(good);
  EXPECT_EQ(transfer("GET", good->url).status, 200);

  std::string otherKey = good->url;
  // Each replacement has the same length as the text it replaces, so the URL stays well formed and
  // only the signed content differs.
  otherKey.replace(otherKey.find("secret.bin"), 10, "secreT.bin");
  std::string longer = good->url;
  longer.replace(longer.find("X-Amz-Expires=60"), 16, "X-Amz-Expires=99");
  std::string badSignature = good->url;
  char& last = badSignature.back();
  // Picks a digit that is sure to differ from the present one and is still valid hex.
  last = last == '0' ? '1' : '0';
  for (const std::string& tampered : {otherKey, longer, badSignature}) {
    HttpReply reply = transfer("GET", tampered);
    EXPECT_EQ(reply.status, 403) << tampered;
    EXPECT_NE(reply.body.find("SignatureDoesNotMatch"), std::string::npos) << reply.body;
  }

  // Signed two hours in the past for 60 seconds: the signature itself is right, so age is the only
  // ground for refusal, and the body has to say so.
  auto expired = client->presign("GET", env.bucket, key, {}, {}, seconds(60),
                                 std::chrono::system_clock::now() - std::chrono::hours(2));
  ASSERT_TRUE(expired);
  HttpReply reply = transfer("GET", expired->url);
  EXPECT_EQ(reply.status, 403);
  EXPECT_NE(reply.body.find("expired"), std::string::npos) << reply.body;
}

// An S3 check of a presigned URL written from the documented algorithm, apart from the signer:
// the test store escapes query values too loosely to check these URLs itself.
namespace independent {

// Turns each percent sign and its two hex digits into one byte. A percent sign with fewer than two
// characters after it is copied as it is, and a plus sign is not read as a space.
std::string decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string encode(std::string_view s) {
  std::string out;
  char buf[4];
  // The byte has to be unsigned: a negative char would be widened with its sign and print more
  // than two digits.
  for (unsigned char c : s) {
    if (isAsciiAlnum(static_cast<char>(c)) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// The raw form feeds the next step of the key derivation and may contain zero bytes, which is why
// the string is built with an explicit length. The hex form is for the final signature.
std::string hmacSha256(const std::string& key, const std::string& data, bool asHex) {
  unsigned char md[32];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), md, &len);
  if (!asHex) return std::string(reinterpret_cast<char*>(md), len);
  std::string hex;
  char buf[3];
  for (unsigned i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    hex += buf;
  }
  return hex;
}

// Hashes the canonical request; the string to sign contains this lower-case hex digest and not the
// request itself.
std::string storeSha256Hex(const std::string& data) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  char buf[3];
  for (unsigned i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    hex += buf;
  }
  return hex;
}

// The result of check. Query values are kept decoded so that tests can compare them with plain
// text.
struct Checked {
  bool valid = false;
  std::map<std::string, std::string> query;  // decoded
};

// Splits the URL, decodes its query and recomputes the signature with the secret.
Checked check(const std::string& url, const std::string& secret) {
  Checked out;
  // Expects a URL with a scheme, a path and a query; the positions found here are used without
  // further tests.
  std::size_t schemeEnd = url.find("://") + 3;
  std::size_t pathStart = url.find('/', schemeEnd);
  std::size_t queryStart = url.find('?');
  std::string host = url.substr(schemeEnd, pathStart - schemeEnd);
  // The path is taken over still escaped, since the canonical request uses it in that form.
  std::string path = url.substr(pathStart, queryStart - pathStart);
  std::string rawQuery = url.substr(queryStart + 1);
  std::vector<std::string> canonical;
  std::string signature;
  // The last pair has no ampersand after it, so amp is clamped to the end of the query and pos
  // then moves one past it, which ends the loop.
  for (std::size_t pos = 0; pos <= rawQuery.size();) {
    std::size_t amp = std::min(rawQuery.find('&', pos), rawQuery.size());
    std::string pair = rawQuery.substr(pos, amp - pos);
    std::size_t eq = pair.find('=');
    std::string name = decode(pair.substr(0, eq)), value = decode(pair.substr(eq + 1));
    out.query[name] = value;
    // The signature can't cover itself, so it is set aside and every other parameter goes into the
    // canonical query, decoded and then escaped strictly.
    if (name == "X-Amz-Signature")
      signature = value;
    else
      canonical.push_back(encode(name) + "=" + encode(value));
    pos = amp + 1;
  }
  // Signature Version 4 needs the parameters in sorted order, whatever their order in the URL.
  std::sort(canonical.begin(), canonical.end());
  std::string query;
  for (const std::string& part : canonical) query += (query.empty() ? "" : "&") + part;
  // The layout is fixed: method, path, query, header lines, a blank line, the signed header names
  // and the payload marker. Host is the only header signed, so this check fits presigned GET
  // requests without extra headers.
  std::string request = "GET\n" + path + "\n" + query + "\nhost:" + host + "\n\nhost\nUNSIGNED-PAYLOAD";
  std::string credential = out.query["X-Amz-Credential"];
  // Drops the access key id before the first slash. What remains starts with an eight-digit date
  // and a slash, so the region begins at index 9 and runs to the next slash.
  std::string scope = credential.substr(credential.find('/') + 1);
  std::string date = scope.substr(0, 8);
  std::string region = scope.substr(9, scope.find('/', 9) - 9);
  std::string toSign = "AWS4-HMAC-SHA256\n" + out.query["X-Amz-Date"] + "\n" + scope + "\n" + storeSha256Hex(request);
  // Each result is the key for the next step, so the order of date, region, service and closing
  // word can't change.
  std::string key = hmacSha256("AWS4" + secret, date, false);
  key = hmacSha256(key, region, false);
  key = hmacSha256(key, "s3", false);
  key = hmacSha256(key, "aws4_request", false);
  out.valid = hmacSha256(key, toSign, true) == signature;
  return out;
}

}  // namespace independent

// Needs no running store: the URL is built for a made-up host and verified by the independent
// check.
TEST(StorageS3Presign, AttachmentURLsCarryTheDispositionUnderAValidSignature) {
  auto presigner = NewR2Presigner("https://acct.r2.example.com", "", "AKID", "SECRET", "files");
  ASSERT_TRUE(presigner);
  const std::string name = "\xE6\x8A\xA5\xE5\x91\x8A (final)'s *copy*.zip";
  // The blanks around the name must be trimmed, as the expected disposition below is built from
  // the bare name.
  auto url = presigner->PresignGetObjectAttachment("uploads/a b/c.zip", "  " + name + " ", seconds(900));
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_TRUE(url->starts_with("https://files.acct.r2.example.com/uploads/a%20b/c.zip?")) << *url;
  // Characters that loose escaping would leave bare are escaped in the URL itself.
  EXPECT_EQ(url->find_first_of("'()*! "), std::string::npos) << *url;

  independent::Checked checked = independent::check(*url, "SECRET");
  EXPECT_TRUE(checked.valid) << *url;
  EXPECT_EQ(checked.query["response-content-disposition"], buildAttachmentContentDisposition(name));
  EXPECT_EQ(checked.query["X-Amz-Expires"], "900");
  EXPECT_NE(checked.query["X-Amz-Credential"].find("/auto/s3/aws4_request"), std::string::npos);
  // A wrong secret has to fail, which shows that the check can say no.
  EXPECT_FALSE(independent::check(*url, "OTHER").valid);
}

TEST_F(StorageS3StoreTest, RangedReadsFetchExactlyTheAskedBytes) {
  std::string data;
  // The letters repeat every 26 bytes, so a read that is shifted slightly shows up: offset 500
  // must start with G, since 500 modulo 26 is 6.
  for (int i = 0; i < 1000; ++i) data += static_cast<char>('A' + i % 26);
  const std::string key = prefix + "ranged.bin";
  put(key, data);
  S3RangeReader reader(client, env.bucket, key, 1000, test::testCall(seconds(20)));
  EXPECT_EQ(reader.Size(), 1000);

  struct Case {
    int64_t offset;
    std::size_t length;
    std::size_t wantBytes;
    ReadStatus wantStatus;
  };
  // A read that crosses the end is cut short and still ok: 100 bytes from 990 give 10. Starting at
  // or past the end gives endOfData, an empty request is ok, and a negative offset fails.
  const Case cases[] = {
      {0, 1, 1, ReadStatus::ok},   {500, 16, 16, ReadStatus::ok},        {990, 100, 10, ReadStatus::ok},
      {999, 1, 1, ReadStatus::ok}, {1000, 10, 0, ReadStatus::endOfData}, {5000, 10, 0, ReadStatus::endOfData},
      {10, 0, 0, ReadStatus::ok},  {-1, 10, 0, ReadStatus::failed},
  };
  for (const Case& c : cases) {
    std::string buf(c.length, '\0');
    ReadAtResult r = reader.ReadAt(std::span<char>(buf.data(), buf.size()), c.offset);
    EXPECT_EQ(r.status, c.wantStatus) << c.offset << " " << r.error;
    ASSERT_EQ(r.bytes, c.wantBytes) << c.offset;
    // Also keeps substr away from the offsets 5000 and -1, for which it would throw.
    if (c.wantBytes) {
      EXPECT_EQ(buf.substr(0, r.bytes), data.substr(c.offset, r.bytes)) << c.offset;
    }
  }
  std::string buf(10, '\0');
  EXPECT_EQ(reader.ReadAt(std::span<char>(buf.data(), buf.size()), -1).error, "negative offset");

  // A recorded size larger than the object: the store sends less than was asked for.
  S3RangeReader tooLong(client, env.bucket, key, 1200, test::testCall(seconds(20)));
  std::string tail(100, '\0');
  // The reader believes in 1200 bytes and asks for 950 to 1049, but the object ends at 1000. The
  // 50 bytes that arrive are still counted, under a status of their own.
  ReadAtResult shortRead = tooLong.ReadAt(std::span<char>(tail.data(), tail.size()), 950);
  EXPECT_EQ(shortRead.status, ReadStatus::unexpectedEnd);
  EXPECT_EQ(shortRead.bytes, 50u);

  S3RangeReader missing(client, env.bucket, prefix + "missing.bin", 100, test::testCall(seconds(20)));
  ReadAtResult notFound = missing.ReadAt(std::span<char>(buf.data(), buf.size()), 0);
  EXPECT_EQ(notFound.status, ReadStatus::failed);
  EXPECT_NE(notFound.error.find("status 404"), std::string::npos) << notFound.error;

  net::CallContext cancellable = test::testCall(seconds(20));
  // The flag is set before the reader is used, so the read has to notice it without any help from
  // timing.
  cancellable.cancelled = std::make_shared<std::atomic<bool>>(true);
  S3RangeReader cancelled(client, env.bucket, key, 1000, cancellable);
  EXPECT_EQ(cancelled.ReadAt(std::span<char>(buf.data(), buf.size()), 0).error, "context canceled");
  // A time limit of zero has run out by the time of the read, and its message differs from that of
  // a cancelled call.
  S3RangeReader late(client, env.bucket, key, 1000, test::testCall(std::chrono::milliseconds(0)));
  EXPECT_EQ(late.ReadAt(std::span<char>(buf.data(), buf.size()), 0).error, "context deadline exceeded");
}

TEST_F(StorageS3StoreTest, BatchDeleteRemovesListedKeysAndToleratesMissingOnes) {
  const std::string a = prefix + "a.bin", b = prefix + "sub/b c.bin", c = prefix + "c&<>.bin";
  for (const std::string& key : {a, b, c}) put(key, "x");
  // The list mixes real keys with one that needs its leading space and slash removed, one that
  // doesn't exist and one that is blank after trimming. The characters in c are reserved in XML,
  // the format of an S3 batch delete.
  const std::vector<std::string> keys{a, " /" + b, prefix + "never-there", "  / ", c};
  ASSERT_TRUE(R2DeleteObjectKeys(test::testCall(seconds(20)), *client, env.bucket, keys));
  for (const std::string& key : {a, b, c}) EXPECT_EQ(headStatus(key), 404) << key;

  // More than one batch: objects at the start, middle and end of 2500 positions all go.
  std::vector<std::string> many;
  // Every seventh position is blank, 358 in all. The next line fills two of those again, so 2144
  // real keys remain, more than twice the 1000 that S3 takes in one request.
  for (int i = 0; i < 2500; ++i) many.push_back(i % 7 == 0 ? " / " : prefix + "gone-" + std::to_string(i));
  many[0] = prefix + "first", many[1500] = prefix + "middle", many[2499] = prefix + "last";
  // Just three objects are really uploaded; deleting the other names must succeed although nothing
  // is there.
  for (int i : {0, 1500, 2499}) put(many[i], "x");
  ASSERT_TRUE(R2DeleteObjectKeys(test::testCall(seconds(60)), *client, env.bucket, many));
  for (int i : {0, 1500, 2499}) EXPECT_EQ(headStatus(many[i]), 404) << many[i];

  // With no key left after trimming, the call still counts as a success.
  EXPECT_TRUE(R2DeleteObjectKeys(test::testCall(seconds(20)), *client, env.bucket, {" ", "/"}));
  // A failure of the whole request, unlike a missing key, must reach the caller with the error
  // code of the store.
  auto noBucket = R2DeleteObjectKeys(test::testCall(seconds(20)), *client, "no-such-bucket-here", {a});
  ASSERT_FALSE(noBucket);
  EXPECT_NE(noBucket.error().message.find("NoSuchBucket"), std::string::npos) << noBucket.error().message;
}

}  // namespace
}  // namespace vt::services
