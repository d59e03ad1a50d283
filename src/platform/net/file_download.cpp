/*
 * Fetches a URL into a file and hashes the bytes as they arrive, using a new libcurl handle for
 * each hop. downloadFile opens the file and the digest once, then loops over redirects. The header
 * callback notes Content-Range, the socket callback checks the address, and the body callback
 * judges the status on the first chunk before it writes anything. A callback can only stop a
 * transfer, so it leaves the reason in a DownloadTransfer, from which downloadFile builds the
 * error after perform returns.
 */
#include "platform/net/file_download.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/base/ascii.h"
#include "platform/base/hex.h"
#include "platform/net/curl_easy.h"
#include "platform/net/header_line.h"

namespace vt::net {

namespace {

constexpr int kMaxRedirects = 10;
constexpr long kConnectTimeoutMs = 15000;

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The state of one hop, made anew for each handle. The file and the digest are borrowed from
// downloadFile and carry on from hop to hop.
struct DownloadTransfer {
  const net::CurlEasy* curl = nullptr;
  std::FILE* file = nullptr;
  EVP_MD_CTX* digest = nullptr;
  const FileDownload* request = nullptr;
  const std::string* url = nullptr;
  long status = 0;
  bool statusChecked = false;
  bool tooLarge = false;
  int writeErrno = 0;  // a write to the file failed
  bool cancelled = false;
  bool badRange = false;
  std::string contentRange;
  std::uint64_t fileBytes = 0;
};

size_t onDownloadHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<DownloadTransfer*>(user);
  std::string_view line(data, size * count);
  if (net::isStatusLine(line)) {
    // A new header block begins, so a Content-Range from an earlier block must not be taken for
    // this one's.
    t->contentRange.clear();
  } else if (auto field = net::parseHeaderLine(line); field && field->name == "content-range") {
    t->contentRange = std::move(field->value);
  }
  return size * count;
}

// "bytes <first>-<last>/<size>" starts where the resume asked.
bool rangeStartsAt(std::string_view contentRange, std::uint64_t offset) {
  // The closing dash matters: without it offset 50 would match "bytes 500-999/1000".
  std::string expected = "bytes " + std::to_string(offset) + "-";
  return contentRange.starts_with(expected);
}

// libcurl calls this with a resolved address before connecting, so the check judges the address
// itself and not just the host name. CURL_SOCKET_BAD makes libcurl give up on that address.
curl_socket_t openCheckedSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<DownloadTransfer*>(user);
  if (t->request->addressAllowed && !t->request->addressAllowed(*t->url, address->addr)) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype, address->protocol);
}

bool restartFile(DownloadTransfer& t) {
  // The flush comes first so that no buffered bytes land after the cut. ftruncate does not move
  // the position: without the seek, a restart from offset 500 would leave 500 zero bytes at the
  // front.
  return std::fflush(t.file) == 0 && ::ftruncate(fileno(t.file), 0) == 0 && std::fseek(t.file, 0, SEEK_SET) == 0;
}

// The body of the final reply; redirect bodies are dropped, any other status ends the transfer.
size_t onDownloadBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<DownloadTransfer*>(user);
  const size_t n = size * count;
  // Returning less than n makes libcurl end the transfer with a write error; the flag keeps the
  // real reason.
  if (t->request->context.isCancelled()) {
    t->cancelled = true;
    return 0;
  }
  // Done once per hop, on the first body chunk, when the reply's headers are already in.
  if (!t->statusChecked) {
    t->status = t->curl->responseCode();
    t->statusChecked = true;
    bool resuming = t->request->offset > 0;
    // A 200 means the source ignored the range and sends the whole file. The digest needs no
    // reset, as nothing has been hashed yet.
    if (resuming && t->status == 200) {
      if (!restartFile(*t)) {
        t->writeErrno = errno;
        return 0;
      }
      t->fileBytes = 0;
      if (t->request->rangeIgnored) t->request->rangeIgnored();
    }
    // Refused before a byte is written, so the kept part of the file stays as it was.
    if (resuming && t->status == 206 && !rangeStartsAt(t->contentRange, t->request->offset)) {
      t->badRange = true;
      return 0;
    }
    if (t->status == 200 || (resuming && t->status == 206)) {
      curl_off_t length = -1;
      curl_easy_getinfo(t->curl->get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (t->request->started) t->request->started(t->status, length);
    }
  }
  bool body = t->status == 200 || (t->request->offset > 0 && t->status == 206);
  // Accepting a redirect's body lets libcurl finish with CURLE_OK, which downloadFile requires
  // before it follows the redirect. For other statuses, 0 ends the transfer at the first chunk.
  if (!body) return (t->status >= 300 && t->status < 400) ? n : 0;
  // The kept bytes of a resume count too: at offset 500 with maxBytes 1000, a first chunk of 501
  // bytes is refused whole. With maxBytes left at 0, any byte is too many.
  if (t->fileBytes + n > t->request->maxBytes) {
    t->tooLarge = true;
    return 0;
  }
  if (std::fwrite(data, 1, n, t->file) != n) {
    t->writeErrno = errno;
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
  // "r+b" keeps the existing content and fails when the file is missing, where "wb" would empty or
  // create it.
  std::FILE* f = std::fopen(path.c_str(), offset > 0 ? "r+b" : "wb");
  if (!f || offset == 0) return f;
  if (::ftruncate(fileno(f), static_cast<off_t>(offset)) != 0 ||
      std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

}  // namespace

std::expected<FileDownloadResult, FileDownloadError> downloadFile(const FileDownload& request) {
  using Failure = FileDownloadError;
  auto failWith = [](Failure::Kind kind, std::string detail, long status = 0) {
    return std::unexpected(Failure{kind, std::move(detail), status});
  };
  auto fileFailure = [](std::string detail, int systemError) {
    return std::unexpected(Failure{Failure::kFile, std::move(detail) + std::strerror(systemError), 0, "", systemError});
  };

  if (auto st = request.context.check(); !st) return failWith(Failure::kTransport, st.error().message);
  std::unique_ptr<std::FILE, FileClose> file(openAtOffset(request.path, request.offset));
  if (!file) return fileFailure("open " + request.path + ": ", errno);
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);

  std::string url = request.url;
  // Hop 0 is the first URL, so up to 11 requests go out: the tenth redirect is still followed and
  // the eleventh fails.
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (request.urlAllowed && !request.urlAllowed(url)) return failWith(Failure::kRefusedURL, url);
    auto curl = net::CurlEasy::open("http,https");
    if (!curl) return failWith(Failure::kTransport, curl.error().message);
    // fileBytes starts at the offset, so that the size limit, the progress calls and the result
    // speak of the whole file.
    DownloadTransfer t{.curl = &*curl,
                       .file = file.get(),
                       .digest = digest.get(),
                       .request = &request,
                       .url = &url,
                       .fileBytes = request.offset};

    net::CurlList headers;
    if (request.offset > 0) {
      if (!headers.append("Range: bytes=" + std::to_string(request.offset) + "-")) {
        return failWith(Failure::kTransport, "out of memory");
      }
      // libcurl keeps this pointer and makes no copy, so headers has to live until perform
      // returns.
      curl->set(CURLOPT_HTTPHEADER, headers.get());
    }
    if (auto st = request.context.check(); !st) {
      return failWith(request.context.isCancelled() ? Failure::kCancelled : Failure::kTransport, st.error().message);
    }
    // Read anew on each hop, so a redirect does not start the time over.
    curl->setTimeout(request.context.left());
    curl->stopWhenCancelled(request.context);
    curl->set(CURLOPT_URL, url.c_str());
    curl->set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl->set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallLimit.count()));
    curl->set(CURLOPT_OPENSOCKETFUNCTION, openCheckedSocket);
    curl->set(CURLOPT_OPENSOCKETDATA, &t);
    curl->set(CURLOPT_WRITEFUNCTION, onDownloadBody);
    curl->set(CURLOPT_WRITEDATA, &t);
    curl->set(CURLOPT_HEADERFUNCTION, onDownloadHeader);
    curl->set(CURLOPT_HEADERDATA, &t);
    CURLcode rc = curl->perform();
    // A reply without a body never reaches onDownloadBody, so its status is read here.
    if (!t.statusChecked) t.status = curl->responseCode();

    // The flags are looked at before rc, which shows only a write error when the body callback
    // stopped the transfer.
    if (t.cancelled || request.context.isCancelled()) return failWith(Failure::kCancelled, "cancelled");
    if (t.badRange) return failWith(Failure::kBadRange, t.contentRange);
    if (t.tooLarge) return failWith(Failure::kTooLarge, "");
    if (t.writeErrno != 0) return fileFailure("write " + request.path + ": ", t.writeErrno);
    if (t.status >= 300 && t.status < 400 && rc == CURLE_OK) {
      char* next = nullptr;
      // libcurl does not follow the redirect but tells the absolute URL it would go to. The string
      // belongs to the handle, which ends with this hop, hence the copy below. It is null for a
      // 3xx without a Location, such as 304.
      curl_easy_getinfo(curl->get(), CURLINFO_REDIRECT_URL, &next);
      if (!next) return failWith(Failure::kHttpStatus, "", t.status);
      std::string nextURL = next;
      // Going from http up to https passes; only the way down is refused.
      if (schemeOf(url) == "https" && schemeOf(nextURL) != "https") return failWith(Failure::kRefusedURL, nextURL);
      url = std::move(nextURL);
      continue;
    }
    bool body = t.status == 200 || (request.offset > 0 && t.status == 206);
    // Judged before rc: a 404 whose body was cut short also leaves a write error there, but must
    // be told as kHttpStatus. A 206 that was not asked for fails here too, and status 0 means that
    // no reply came.
    if (t.status != 0 && !body) return std::unexpected(Failure{Failure::kHttpStatus, "", t.status, t.contentRange});
    if (rc != CURLE_OK) return failWith(Failure::kTransport, curl_easy_strerror(rc));
    // fflush hands the buffered bytes to the system and fsync pushes them to the disk; success is
    // reported only after both.
    if (std::fflush(file.get()) != 0 || ::fsync(fileno(file.get())) != 0) {
      return fileFailure("write " + request.path + ": ", errno);
    }

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned mdLen = 0;
    EVP_DigestFinal_ex(digest.get(), md, &mdLen);
    return FileDownloadResult{.fileBytes = t.fileBytes, .sha256 = hexLower(md, mdLen)};
  }
  return failWith(Failure::kTransport, "too many redirects");
}

}  // namespace vt::net
