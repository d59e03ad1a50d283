#include "platform/s3/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <ctime>

#include "platform/base/percent_encode.h"

namespace vt::s3::sigv4 {

namespace {

std::string hex(const unsigned char* data, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 0xF];
  }
  return out;
}

std::string hmac(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

// Values are sent as given except that runs of spaces fold to one and the ends are trimmed.
std::string canonicalHeaderValue(std::string_view value) {
  std::string out;
  bool space = false;
  for (char c : value) {
    if (c == ' ' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

Pairs sortedHeaders(const Pairs& headers) {
  Pairs sorted = headers;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return sorted;
}

}  // namespace

std::string uriEncode(std::string_view s, bool keepSlash) {
  std::string out;
  out.reserve(s.size());
  appendPercentEncoded(out, s,
                       [keepSlash](unsigned char c) { return isUnreservedUrlByte(c) || (keepSlash && c == '/'); });
  return out;
}

std::string sha256Hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return hex(digest, sizeof digest);
}

std::string amzDate(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

std::string canonicalQuery(const Pairs& query) {
  Pairs encoded;
  encoded.reserve(query.size());
  for (const auto& [name, value] : query) encoded.emplace_back(uriEncode(name, false), uriEncode(value, false));
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out += '&';
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

std::string signedHeaderNames(const Pairs& headers) {
  std::string out;
  for (const auto& [name, value] : sortedHeaders(headers)) {
    if (!out.empty()) out += ';';
    out += name;
  }
  return out;
}

std::string canonicalRequest(const Request& request) {
  std::string out = request.method + "\n" + request.canonicalURI + "\n" + canonicalQuery(request.query) + "\n";
  for (const auto& [name, value] : sortedHeaders(request.headers))
    out += name + ":" + canonicalHeaderValue(value) + "\n";
  out += "\n" + signedHeaderNames(request.headers) + "\n" + request.payloadHash;
  return out;
}

std::string Scope::text() const { return date + "/" + region + "/" + service + "/aws4_request"; }

std::string sign(std::string_view secretAccessKey, const Scope& scope, std::string_view amzTime,
                 const Request& request) {
  std::string toSign = std::string(kAlgorithm) + "\n" + std::string(amzTime) + "\n" + scope.text() + "\n" +
                       sha256Hex(canonicalRequest(request));
  std::string key = hmac("AWS4" + std::string(secretAccessKey), scope.date);
  key = hmac(key, scope.region);
  key = hmac(key, scope.service);
  key = hmac(key, "aws4_request");
  std::string signature = hmac(key, toSign);
  return hex(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
}

}  // namespace vt::s3::sigv4
