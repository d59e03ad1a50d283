#pragma once
// AWS Signature Version 4 as S3 checks it: canonical request, string to sign and signature.
// Escaping follows RFC 3986 (everything but unreserved characters), as real S3 does.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::s3::sigv4 {

using Pairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256";
inline constexpr std::string_view kUnsignedPayload = "UNSIGNED-PAYLOAD";

// Percent-encodes every byte but A-Z a-z 0-9 - . _ ~ (and "/" when keepSlash), hex in upper case.
std::string uriEncode(std::string_view s, bool keepSlash);

std::string sha256Hex(std::string_view data);

// "20130524T000000Z" (UTC).
std::string amzDate(std::chrono::system_clock::time_point t);

struct Request {
  std::string method;
  std::string canonicalURI;  // the path, already encoded
  Pairs query;               // names and values as they are, not yet encoded
  Pairs headers;             // names in lower case, values as sent
  std::string payloadHash;   // hex SHA-256 of the body, or UNSIGNED-PAYLOAD
};

std::string canonicalQuery(const Pairs& query);
// Sorted lower-case header names joined by ";".
std::string signedHeaderNames(const Pairs& headers);
std::string canonicalRequest(const Request& request);

struct Scope {
  std::string date;  // yyyymmdd
  std::string region;
  std::string service = "s3";
  std::string text() const;  // date/region/service/aws4_request
};

// The hex signature of the request made at amzTime (yyyymmddThhmmssZ) within the scope.
std::string sign(std::string_view secretAccessKey, const Scope& scope, std::string_view amzTime,
                 const Request& request);

}  // namespace vt::s3::sigv4
