#pragma once
// Streams a package from the network into a file. Every redirect hop must pass the package-URL
// rule, https never drops to http, and each connection is refused unless the address actually
// connected is public (or the host is on the official list).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace vt {

struct PackageDownload {
  std::string url;
  std::string path;
  // Above 0: resume. "Range: bytes=<offset>-" is asked and the file is kept up to the offset;
  // a source that answers 200 instead restarts the file from byte 0 (rangeIgnored is called).
  std::uint64_t offset = 0;
  std::chrono::seconds timeout{0};  // the whole transfer; 0: none, only the stall limit below
  std::chrono::seconds stallLimit{60};  // less than one byte a second for this long ends it
  std::uint64_t maxBytes = 0;  // file bytes above this fail with kTooLarge
  const std::atomic<bool>* cancelled = nullptr;
  // Called once the final reply is known to carry the body (200, or 206 when resuming), with
  // its status and Content-Length (-1 when none).
  std::function<void(long status, std::int64_t contentLength)> started;
  std::function<void()> rangeIgnored;
  // Called after every write with the file's size so far.
  std::function<void(std::uint64_t fileBytes)> progress;
};

struct PackageDownloadResult {
  std::uint64_t fileBytes = 0;
  std::string sha256;  // lower-case hexadecimal of the bytes written by this transfer
};

struct PackageDownloadError {
  // kBadRange: a 206 whose Content-Range does not start at the offset asked for.
  enum Kind { kTransport, kHttpStatus, kTooLarge, kRefusedURL, kFile, kCancelled, kBadRange } kind;
  std::string detail;        // the transport or file error text
  long status = 0;           // for kHttpStatus
  std::string contentRange;  // the reply's Content-Range, for kHttpStatus
};

std::expected<PackageDownloadResult, PackageDownloadError> downloadPackage(const PackageDownload& request);

}  // namespace vt
