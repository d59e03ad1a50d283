#include "platform/s3/sigv4.h"

#include <gtest/gtest.h>

#include "platform/s3/s3_client.h"
#include "platform/s3/s3_endpoint.h"

namespace vt::s3 {
namespace {

// The published example key pair and time of the S3 Signature Version 4 documentation.
constexpr const char* kExampleAccessKey = "AKIAIOSFODNN7EXAMPLE";
constexpr const char* kExampleSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
constexpr const char* kExampleTime = "20130524T000000Z";
const std::string kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::chrono::system_clock::time_point exampleInstant() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1369353600));  // 2013-05-24T00:00:00Z
}

TEST(StorageSigV4, HeaderSignedRequestsMatchThePublishedExamples) {
  auto ep = S3Endpoint::parse("https://s3.amazonaws.com");
  ASSERT_TRUE(ep) << ep.error().message;
  struct Case {
    const char* what;
    std::string key;
    sigv4::Pairs query;
    sigv4::Pairs extraHeaders;
    const char* signature;
  };
  const Case cases[] = {
      {"ranged GET of an object",
       "test.txt",
       {},
       {{"range", "bytes=0-9"}},
       "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"bucket listing with a query",
       "",
       {{"max-keys", "2"}, {"prefix", "J"}},
       {},
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const Case& c : cases) {
    sigv4::Request req{"GET", ep->objectPath("examplebucket", c.key), c.query, {}, kEmptyHash};
    req.headers = {
        {"host", ep->hostHeader("examplebucket")}, {"x-amz-content-sha256", kEmptyHash}, {"x-amz-date", kExampleTime}};
    req.headers.insert(req.headers.end(), c.extraHeaders.begin(), c.extraHeaders.end());
    sigv4::Scope scope{"20130524", "us-east-1"};
    EXPECT_EQ(sigv4::sign(kExampleSecret, scope, kExampleTime, req), c.signature) << c.what;
  }
}

TEST(StorageSigV4, PresignedURLMatchesThePublishedExample) {
  auto client = S3Client::create("https://s3.amazonaws.com", "us-east-1", kExampleAccessKey, kExampleSecret);
  ASSERT_TRUE(client) << client.error().message;
  auto url =
      (*client)->presign("GET", "examplebucket", "test.txt", {}, {}, std::chrono::seconds(86400), exampleInstant());
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(url->url,
            "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
            "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
            "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
            "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
  EXPECT_EQ(url->signedHeaders, (std::map<std::string, std::string>{{"Host", "examplebucket.s3.amazonaws.com"}}));
}

TEST(StorageSigV4, PresignRefusesLifetimesS3Refuses) {
  auto client = S3Client::create("https://s3.example.com", "", "id", "secret");
  ASSERT_TRUE(client);
  EXPECT_EQ((*client)->region(), "auto");
  for (long secs : {0L, -1L, 604801L})
    EXPECT_FALSE((*client)->presign("GET", "b", "k", {}, {}, std::chrono::seconds(secs), exampleInstant())) << secs;
  EXPECT_TRUE((*client)->presign("GET", "b", "k", {}, {}, std::chrono::seconds(604800), exampleInstant()));
}

TEST(StorageSigV4, EscapingLeavesOnlyUnreservedCharacters) {
  // encodeURIComponent would leave ! ' ( ) * as they are; S3 escapes them.
  EXPECT_EQ(sigv4::uriEncode("a-._~Z9 !'()*/+=&%é", false), "a-._~Z9%20%21%27%28%29%2A%2F%2B%3D%26%25%C3%A9");
  EXPECT_EQ(sigv4::uriEncode("dir/sub dir/f", true), "dir/sub%20dir/f");
  EXPECT_EQ(sigv4::canonicalQuery({{"b", "2"}, {"a", "x y"}, {"delete", ""}}), "a=x%20y&b=2&delete=");
}

// A vector worked out apart from this code (Python's hmac and hashlib following the published
// algorithm): query values that need escaping, a blank value, a header value with runs of spaces,
// another region and a leap day.
TEST(StorageSigV4, IndependentlyComputedVector) {
  const sigv4::Request request{
      .method = "GET",
      .canonicalURI = "/bucket/dir/%E6%96%87%20x.txt",
      .query = {{"prefix", "a b/c"}, {"list-type", "2"}, {"marker", "~x*y"}, {"empty", ""}},
      .headers = {{"host", "s3.eu-central-1.example.test"},
                  {"x-amz-date", "20240229T235959Z"},
                  {"x-amz-content-sha256", "UNSIGNED-PAYLOAD"},
                  {"x-amz-meta-note", "  two   spaces  here "}},
      .payloadHash = std::string(sigv4::kUnsignedPayload),
  };
  EXPECT_EQ(
      sigv4::canonicalRequest(request),
      "GET\n/bucket/dir/%E6%96%87%20x.txt\nempty=&list-type=2&marker=~x%2Ay&prefix=a%20b%2Fc\n"
      "host:s3.eu-central-1.example.test\nx-amz-content-sha256:UNSIGNED-PAYLOAD\nx-amz-date:20240229T235959Z\n"
      "x-amz-meta-note:two spaces here\n\nhost;x-amz-content-sha256;x-amz-date;x-amz-meta-note\nUNSIGNED-PAYLOAD");
  const sigv4::Scope scope{.date = "20240229", .region = "eu-central-1"};
  EXPECT_EQ(sigv4::sign("test-secret/key+1", scope, "20240229T235959Z", request),
            "47e8c35fc5ccd8ea79706309c344074bd23713fb5748965b3edf8554486b0b59");
  EXPECT_EQ(sigv4::amzDate(std::chrono::system_clock::time_point(std::chrono::seconds(1709251199))),
            "20240229T235959Z");
}

TEST(StorageSigV4, EndpointsChooseTheirAddressing) {
  struct Case {
    const char* endpoint;
    const char* bucket;
    const char* host;
    const char* url;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9000", "files", "127.0.0.1:9000", "http://127.0.0.1:9000/files/a%20b/c.zip"},
      {"http://LOCALHOST:9000/", "files", "localhost:9000", "http://localhost:9000/files/a%20b/c.zip"},
      {"http://[::1]:9000", "files", "[::1]:9000", "http://[::1]:9000/files/a%20b/c.zip"},
      {"https://acct.r2.example.com", "files", "files.acct.r2.example.com",
       "https://files.acct.r2.example.com/a%20b/c.zip"},
      {"https://s3.example.com:443/base/", "files", "files.s3.example.com",
       "https://files.s3.example.com/base/a%20b/c.zip"},
      {"http://s3.example.com:8080", "files", "files.s3.example.com:8080",
       "http://files.s3.example.com:8080/a%20b/c.zip"},
      // A bucket that is not one DNS label cannot be a host label.
      {"https://s3.example.com", "my.files", "s3.example.com", "https://s3.example.com/my.files/a%20b/c.zip"},
  };
  for (const Case& c : cases) {
    auto ep = S3Endpoint::parse(c.endpoint);
    ASSERT_TRUE(ep) << c.endpoint << ": " << ep.error().message;
    EXPECT_EQ(ep->hostHeader(c.bucket), c.host) << c.endpoint;
    EXPECT_EQ(ep->objectURL(c.bucket, "a b/c.zip"), c.url) << c.endpoint;
  }
  for (const char* bad : {"", "s3.example.com", "ftp://s3.example.com", "http://", "http://user:pw@s3.example.com",
                          "https://s3.example.com/?x=1", "http://h:99999"}) {
    EXPECT_FALSE(S3Endpoint::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace vt::s3
