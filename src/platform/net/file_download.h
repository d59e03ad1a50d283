#pragma once
// Streams a file from the network to disk over http or https, following redirects itself so the
// caller can check every hop; https never drops to http on the way. Resumable, capped, and
// digested as it goes.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "platform/net/call_context.h"

namespace vt::net {

struct FileDownload {
  // The call's place, deadline (the whole transfer, redirects included) and cancellation.
  CallContext context;
  std::string url;
  std::string path;
  // Above 0: resume. "Range: bytes=<offset>-" is asked and the file is kept up to the offset;
  // a source that answers 200 instead restarts the file from byte 0 (rangeIgnored is called).
  std::uint64_t offset = 0;
  std::chrono::seconds stallLimit{60};  // less than one byte a second for this long ends it
  std::uint64_t maxBytes = 0;           // file bytes above this fail with kTooLarge
  // Called once the final reply is known to carry the body (200, or 206 when resuming), with
  // its status and Content-Length (-1 when none).
  std::function<void(long status, std::int64_t contentLength)> started;
  std::function<void()> rangeIgnored;
  // Called after every write with the file's size so far.
  std::function<void(std::uint64_t fileBytes)> progress;
  // Asked for the first URL and every redirect target before it is fetched; a refusal fails the
  // download with kRefusedURL. None: every http and https URL.
  std::function<bool(const std::string& url)> urlAllowed;
  // Asked for each address a hop is about to connect to; a refusal keeps that connection from
  // being made. None: every address.
  std::function<bool(const std::string& url, const sockaddr& address)> addressAllowed;
};

struct FileDownloadResult {
  std::uint64_t fileBytes = 0;
  std::string sha256;  // lower-case hexadecimal of the bytes written by this transfer
};

struct FileDownloadError {
  // kBadRange: a 206 whose Content-Range does not start at the offset asked for.
  enum Kind { kTransport, kHttpStatus, kTooLarge, kRefusedURL, kFile, kCancelled, kBadRange } kind;
  std::string detail;        // the transport or file error text
  long status = 0;           // for kHttpStatus
  std::string contentRange;  // the reply's Content-Range, for kHttpStatus
  int systemError = 0;       // errno of a failed file operation, for kFile
};

[[nodiscard]] std::expected<FileDownloadResult, FileDownloadError> downloadFile(const FileDownload& request);

}  // namespace vt::net
