/*
 * Computes Signature Version 4 signatures from a request description. The request is reduced to
 * one canonical text, its hash goes into the string to sign, and a chain of HMACs keyed from the
 * secret produces the signature. The store rebuilds the same text from what it receives, so any
 * difference in encoding, order or whitespace makes it refuse the request.
 */
#include "platform/s3/sigv4.h"

#include <openssl/sha.h>

#include <algorithm>
#include <ctime>

#include "platform/base/hex.h"
#include "platform/base/hmac_sha256.h"
#include "platform/base/percent_encode.h"

namespace vt::s3::sigv4 {

namespace {

// Values are sent as given except that runs of spaces fold to one and the ends are trimmed.
std::string canonicalHeaderValue(std::string_view value) {
  std::string out;
  bool space = false;
  for (char c : value) {
    if (c == ' ' || c == '\t') {
      // A gap is only remembered here and written before the next visible character, so leading
      // and trailing blanks vanish: "  a   b " becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Shared by the header lines and the SignedHeaders list so that both have the same order. Names
// are compared as bytes and must already be lower case.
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
  return hexLower(digest, sizeof digest);
}

// Callers cut the first eight characters off as the scope date, so the format must keep starting
// with yyyymmdd.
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
  // Encoding comes before sorting because the order is defined on encoded names: "/" sorts after
  // "-" raw, but as "%2F" before it.
  for (const auto& [name, value] : query) encoded.emplace_back(uriEncode(name, false), uriEncode(value, false));
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out += '&';
    out += name;
    // The "=" is written for an empty value too, so a bare "uploads" becomes "uploads=".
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
  // Each header line already ended in a newline, so this one makes the blank line that must
  // separate headers from the name list.
  out += "\n" + signedHeaderNames(request.headers) + "\n" + request.payloadHash;
  return out;
}

std::string Scope::text() const { return date + "/" + region + "/" + service + "/aws4_request"; }

std::string sign(std::string_view secretAccessKey, const Scope& scope, std::string_view amzTime,
                 const Request& request) {
  const std::string toSign = std::string(kAlgorithm) + "\n" + std::string(amzTime) + "\n" + scope.text() + "\n" +
                             sha256Hex(canonicalRequest(request));
  // Each MAC keys the next: the date's under the secret, then the region's, the service's, the
  // scope's end and last the signature. Without HMAC from OpenSSL the signature is empty, which
  // the store refuses.
  Result<Sha256Mac> mac = hmacSha256("AWS4" + std::string(secretAccessKey), scope.date);
  for (std::string_view message : {std::string_view(scope.region), std::string_view(scope.service),
                                   std::string_view("aws4_request"), std::string_view(toSign)}) {
    if (!mac) return "";
    // The call finishes before the assignment, so mac can supply the key and then be overwritten
    // by the result.
    mac = hmacSha256(std::string_view(reinterpret_cast<const char*>(mac->data()), mac->size()), message);
  }
  return mac ? hexLower(mac->data(), mac->size()) : "";
}

}  // namespace vt::s3::sigv4
