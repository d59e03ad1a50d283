#pragma once
// Streams a package from the network into a file while hashing it. Every redirect hop must pass
// the package-URL rule, https never drops to http, and each connection is refused unless the
// address actually connected is public (or the host is on the official list).
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "platform/base/error.h"

namespace vt {

struct PackageDownload {
  std::string url;
  std::string path;  // created or truncated
  std::chrono::seconds timeout{900};
  std::uint64_t maxBytes = 0;  // more than this many bytes fails with kTooLarge
  // Called as bytes arrive; total is the reply's Content-Length or -1.
  std::function<void(std::uint64_t received, std::int64_t total)> progress;
  // Called once the final reply's status is 200, with its Content-Length or -1.
  std::function<void(std::int64_t total)> started;
};

struct PackageDownloadResult {
  std::uint64_t bytes = 0;
  std::string sha256;  // lower-case hexadecimal
};

struct PackageDownloadError {
  enum Kind { kTransport, kHttpStatus, kTooLarge, kRefusedURL, kFile } kind;
  std::string detail;  // the transport or file error text
  long status = 0;     // for kHttpStatus
};

std::expected<PackageDownloadResult, PackageDownloadError> downloadPackage(const PackageDownload& request);

}  // namespace vt
