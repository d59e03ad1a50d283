/*
 * Builds download links for the storage worker and signs them with an expiry.
 * buildR2WorkerDownloadURL escapes the object key into the path and puts the file name in the
 * query; signWorkerDownloadURL then takes the finished URL and adds the expiry and an HMAC over
 * the decoded path and that expiry.
 */
#include "catalogue/download_worker_url.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <ctime>

#include "core/settings/site_settings.h"
#include "platform/base/hex.h"
#include "platform/base/hmac_sha256.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "platform/http/request.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::core;

namespace {

bool keepsInPathSegment(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_.~:@&=+$").find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte, so a space becomes "%20" and a two-byte UTF-8 letter becomes two escapes.
std::string escapePathSegment(std::string_view segment) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    if (keepsInPathSegment(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 15];
    }
  }
  return out;
}

std::string_view trimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string buildR2WorkerDownloadURL(std::string_view base, std::string_view key, std::string_view fileName) {
  std::string_view b = utf8::trimSpace(base);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  std::string_view k = trimSlashes(utf8::trimSpace(key));
  // An empty result tells the caller that no worker link can be made, and it goes on to a
  // presigned one.
  if (b.empty() || k.empty()) return "";

  std::string url(b);
  size_t start = 0;
  while (true) {
    size_t slash = k.find('/', start);
    url += '/';
    // The key is split at its slashes so that they stay separators: "a b/c.zip" becomes
    // "/a%20b/c.zip".
    url += escapePathSegment(k.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }

  std::string name(utf8::trimSpace(fileName));
  if (name.empty()) {
    size_t slash = k.rfind('/');
    // Without a file name the last segment of the key is used.
    name = std::string(slash == std::string_view::npos ? k : k.substr(slash + 1));
  }
  if (name.empty() || name == ".") name = "download.bin";
  return url + "?download=" + http::queryEscape(name);
}

std::string signWorkerDownloadURL(std::string_view secret, std::string_view url, int64_t lifetimeSeconds,
                                  int64_t nowUnix) {
  std::string key(utf8::trimSpace(secret));
  // With no secret or no URL there is nothing to sign, and the text comes back unchanged.
  if (key.empty() || utf8::trimSpace(url).empty()) return std::string(url);
  auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed) return std::string(url);
  boost::urls::url u(*parsed);

  // The signature covers the decoded path without its outer slashes, so it does not depend on how
  // the path was escaped. For "/files/a%20b.zip", time 1000 and lifetime 600, the signed text is
  // "files/a b.zip", a line feed and "1600".
  std::string decodedPath = u.path();
  std::string_view path = decodedPath;
  if (path.starts_with('/')) path.remove_prefix(1);
  path = trimSlashes(path);
  if (path.empty()) return std::string(url);

  std::string expiry = std::to_string(nowUnix + lifetimeSeconds);
  http::Values query = http::Values::parse(u.encoded_query());
  query.set("e", expiry);
  // Without HMAC from OpenSSL `sig` is empty, which the worker refuses.
  Result<Sha256Mac> sig = hmacSha256(key, std::string(path) + "\n" + expiry);
  query.set("sig", sig ? hexLower(sig->data(), sig->size()) : "");
  u.set_encoded_query(query.encode());
  return std::string(u.buffer());
}

// Supplies the stored secret and the current time; the function above takes both as arguments, so
// its result depends on its inputs alone.
std::string signR2WorkerDownloadURL(SqlRunner& db, std::string_view url, int64_t lifetimeSeconds) {
  return signWorkerDownloadURL(siteConfigString(db, "r2_worker_download_secret", ""), url, lifetimeSeconds,
                               static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace vt::catalogue
