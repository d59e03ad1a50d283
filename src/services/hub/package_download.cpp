#include "services/hub/package_download.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/base/ascii.h"
#include "platform/base/hex.h"
#include "services/hub/package_url_rule.h"

namespace vt {

namespace {

constexpr int kMaxRedirects = 10;

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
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
  bool cancelled = false;
  bool badRange = false;
  std::string contentRange;
  std::uint64_t fileBytes = 0;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) t->contentRange.clear();  // a new reply (after a redirect or 100)
  constexpr std::string_view kName = "content-range:";
  if (line.size() > kName.size() && equalFoldAscii(line.substr(0, kName.size()), kName)) {
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    t->contentRange = value;
  }
  return size * count;
}

// "bytes <first>-<last>/<size>" starts where the resume asked.
bool rangeStartsAt(std::string_view contentRange, std::uint64_t offset) {
  std::string expected = "bytes " + std::to_string(offset) + "-";
  return contentRange.starts_with(expected);
}

curl_socket_t openCheckedSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->hostAllowed && sockaddrIsPrivateOrSpecial(&address->addr)) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype, address->protocol);
}

bool restartFile(Transfer& t) {
  return std::fflush(t.file) == 0 && ::ftruncate(fileno(t.file), 0) == 0 && std::fseek(t.file, 0, SEEK_SET) == 0;
}

// The body of the final reply; redirect bodies are dropped, any other status ends the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->request->cancelled && t->request->cancelled->load()) {
    t->cancelled = true;
    return 0;
  }
  if (!t->statusChecked) {
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
    t->statusChecked = true;
    bool resuming = t->request->offset > 0;
    if (resuming && t->status == 200) {
      if (!restartFile(*t)) {
        t->writeFailed = true;
        return 0;
      }
      t->fileBytes = 0;
      if (t->request->rangeIgnored) t->request->rangeIgnored();
    }
    if (resuming && t->status == 206 && !rangeStartsAt(t->contentRange, t->request->offset)) {
      t->badRange = true;
      return 0;
    }
    if (t->status == 200 || (resuming && t->status == 206)) {
      curl_off_t length = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (t->request->started) t->request->started(t->status, length);
    }
  }
  bool body = t->status == 200 || (t->request->offset > 0 && t->status == 206);
  if (!body) return (t->status >= 300 && t->status < 400) ? n : 0;
  if (t->fileBytes + n > t->request->maxBytes) {
    t->tooLarge = true;
    return 0;
  }
  if (std::fwrite(data, 1, n, t->file) != n) {
    t->writeFailed = true;
    return 0;
  }
  EVP_DigestUpdate(t->digest, data, n);
  t->fileBytes += n;
  if (t->request->progress) t->request->progress(t->fileBytes);
  return n;
}

std::string schemeOf(const std::string& url) { return lowerAscii(url.substr(0, url.find(':'))); }

// The file at the offset: created empty, or kept up to the offset for a resume.
std::FILE* openAtOffset(const std::string& path, std::uint64_t offset) {
  std::FILE* f = std::fopen(path.c_str(), offset > 0 ? "r+b" : "wb");
  if (!f || offset == 0) return f;
  if (::ftruncate(fileno(f), static_cast<off_t>(offset)) != 0 || std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

}  // namespace

std::expected<PackageDownloadResult, PackageDownloadError> downloadPackage(const PackageDownload& request) {
  static std::once_flag curlInit;
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  using Failure = PackageDownloadError;
  auto failWith = [](Failure::Kind kind, std::string detail, long status = 0) {
    return std::unexpected(Failure{kind, std::move(detail), status});
  };

  std::unique_ptr<std::FILE, FileClose> file(openAtOffset(request.path, request.offset));
  if (!file) return failWith(Failure::kFile, "open " + request.path + ": " + std::strerror(errno));
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);

  const bool bounded = request.timeout.count() > 0;
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  std::string url = request.url;
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (!isAllowedOTAPackageURL(url)) return failWith(Failure::kRefusedURL, url);
    auto allowed = officialOTAAllowedHosts();
    Transfer t{.file = file.get(), .digest = digest.get(), .request = &request, .fileBytes = request.offset};
    t.hostAllowed = std::find(allowed.begin(), allowed.end(), urlHostLower(url)) != allowed.end();

    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    t.curl = curl.get();
    std::unique_ptr<curl_slist, CurlFree> headers;
    if (request.offset > 0) {
      std::string range = "Range: bytes=" + std::to_string(request.offset) + "-";
      headers.reset(curl_slist_append(nullptr, range.c_str()));
      curl_easy_setopt(t.curl, CURLOPT_HTTPHEADER, headers.get());
    }
    if (bounded) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return failWith(Failure::kTransport, "timeout");
      curl_easy_setopt(t.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }
    curl_easy_setopt(t.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
    curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallLimit.count()));
    curl_easy_setopt(t.curl, CURLOPT_OPENSOCKETFUNCTION, openCheckedSocket);
    curl_easy_setopt(t.curl, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(t.curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(t.curl, CURLOPT_HEADERDATA, &t);
    CURLcode rc = curl_easy_perform(t.curl);
    if (!t.statusChecked) curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);

    if (t.cancelled) return failWith(Failure::kCancelled, "cancelled");
    if (t.badRange) return failWith(Failure::kBadRange, t.contentRange);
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
    bool body = t.status == 200 || (request.offset > 0 && t.status == 206);
    if (t.status != 0 && !body) return std::unexpected(Failure{Failure::kHttpStatus, "", t.status, t.contentRange});
    if (rc != CURLE_OK) return failWith(Failure::kTransport, curl_easy_strerror(rc));
    if (std::fflush(file.get()) != 0) return failWith(Failure::kFile, std::strerror(errno));
    ::fsync(fileno(file.get()));

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned mdLen = 0;
    EVP_DigestFinal_ex(digest.get(), md, &mdLen);
    return PackageDownloadResult{.fileBytes = t.fileBytes, .sha256 = hexLower(md, mdLen)};
  }
  return failWith(Failure::kTransport, "too many redirects");
}

}  // namespace vt
