#include "services/hub/package_download.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/base/ascii.h"
#include "services/hub/package_url_rule.h"

namespace vt {

namespace {

constexpr int kMaxRedirects = 10;

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

struct Transfer {
  CURL* curl = nullptr;
  std::FILE* file = nullptr;
  EVP_MD_CTX* digest = nullptr;
  const PackageDownload* request = nullptr;
  bool hostAllowed = false;
  long status = 0;
  bool statusChecked = false;
  bool tooLarge = false;
  bool writeFailed = false;
  std::int64_t contentLength = -1;
  std::uint64_t received = 0;
};

curl_socket_t openCheckedSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->hostAllowed && sockaddrIsPrivateOrSpecial(&address->addr)) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype, address->protocol);
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->statusChecked) {
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
    t->statusChecked = true;
    if (t->status == 200) {
      curl_off_t length = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      t->contentLength = length;
      if (t->request->started) t->request->started(length);
    }
  }
  if (t->status != 200) return (t->status >= 300 && t->status < 400) ? n : 0;  // redirect bodies are dropped
  if (t->received + n > t->request->maxBytes) {
    t->tooLarge = true;
    return 0;
  }
  if (std::fwrite(data, 1, n, t->file) != n) {
    t->writeFailed = true;
    return 0;
  }
  EVP_DigestUpdate(t->digest, data, n);
  t->received += n;
  if (t->request->progress) t->request->progress(t->received, t->contentLength);
  return n;
}

std::string hex(const unsigned char* bytes, unsigned n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

std::string schemeOf(const std::string& url) { return lowerAscii(url.substr(0, url.find(':'))); }

}  // namespace

std::expected<PackageDownloadResult, PackageDownloadError> downloadPackage(const PackageDownload& request) {
  static std::once_flag curlInit;
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  using Failure = PackageDownloadError;
  auto failWith = [](Failure::Kind kind, std::string detail, long status = 0) {
    return std::unexpected(Failure{kind, std::move(detail), status});
  };

  std::unique_ptr<std::FILE, FileClose> file(std::fopen(request.path.c_str(), "wb"));
  if (!file) return failWith(Failure::kFile, std::string("create ") + request.path + ": " + std::strerror(errno));
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);

  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  std::string url = request.url;
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (!isAllowedOTAPackageURL(url)) return failWith(Failure::kRefusedURL, url);
    auto allowed = officialOTAAllowedHosts();
    Transfer t{.curl = nullptr, .file = file.get(), .digest = digest.get(), .request = &request};
    t.hostAllowed = std::find(allowed.begin(), allowed.end(), urlHostLower(url)) != allowed.end();

    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    t.curl = curl.get();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return failWith(Failure::kTransport, "timeout");
    curl_easy_setopt(t.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
    curl_easy_setopt(t.curl, CURLOPT_OPENSOCKETFUNCTION, openCheckedSocket);
    curl_easy_setopt(t.curl, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(t.curl);
    if (!t.statusChecked) curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);

    if (t.tooLarge) return failWith(Failure::kTooLarge, "");
    if (t.writeFailed) return failWith(Failure::kFile, std::strerror(errno));
    if (t.status >= 300 && t.status < 400 && rc == CURLE_OK) {
      char* next = nullptr;
      curl_easy_getinfo(t.curl, CURLINFO_REDIRECT_URL, &next);
      if (!next) return failWith(Failure::kHttpStatus, "", t.status);
      std::string nextURL = next;
      if (schemeOf(url) == "https" && schemeOf(nextURL) != "https") return failWith(Failure::kRefusedURL, nextURL);
      url = std::move(nextURL);
      continue;
    }
    if (t.status != 0 && t.status != 200) return failWith(Failure::kHttpStatus, "", t.status);
    if (rc != CURLE_OK) return failWith(Failure::kTransport, curl_easy_strerror(rc));
    if (std::fflush(file.get()) != 0) return failWith(Failure::kFile, std::strerror(errno));

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned mdLen = 0;
    EVP_DigestFinal_ex(digest.get(), md, &mdLen);
    return PackageDownloadResult{.bytes = t.received, .sha256 = hex(md, mdLen)};
  }
  return failWith(Failure::kTransport, "too many redirects");
}

}  // namespace vt
