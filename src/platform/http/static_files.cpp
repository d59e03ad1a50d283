/*
 * Maps a request path onto a file below a root directory and prepares an HTTP reply that sends it.
 * The handler strips its prefix and cleans the rest, then hands the full path to the serving
 * function, which opens the file once and takes type, size, time and content from that one
 * descriptor. Preconditions are settled before the range is read, since they can end the reply
 * with 304 or 412. A successful reply carries no bytes in its body: it names the path, offset,
 * length and open descriptor for the server to send from.
 */
#include "platform/http/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/format.h"
#include "platform/http/content_type.h"
#include "platform/http/http_date.h"
#include "platform/http/media_type.h"
#include "platform/http/path_clean.h"

namespace vt::http {
namespace {

// A slice of the file as offset and byte count, unlike the header's inclusive first and last
// positions: "0-99" becomes start 0, length 100.
struct ByteRange {
  uint64_t start = 0;
  uint64_t length = 0;
};

// None means the header is absent or unusable, so the next check in line decides; True and False
// are the outcome of a condition that was evaluated.
enum class Condition { None, True, False };

bool isGetOrHead(const Request& req) { return req.method == "GET" || req.method == "HEAD"; }

Condition checkIfMatch(const Request& req) {
  const std::string raw = req.header("If-Match");
  std::string header(trimAscii(raw));
  if (header.empty()) return Condition::None;
  // Files carry no entity tag, so only "*" can match.
  return header == "*" ? Condition::True : Condition::False;
}

// Both times are whole seconds and equality counts as unmodified. A modification time of zero or
// less is treated as unknown, and an unparsable date is ignored.
Condition checkIfUnmodifiedSince(const Request& req, int64_t modTime) {
  std::string header = req.header("If-Unmodified-Since");
  if (header.empty() || modTime <= 0) return Condition::None;
  std::optional<int64_t> since = parseHttpDate(header);
  if (!since) return Condition::None;
  return modTime <= *since ? Condition::True : Condition::False;
}

// With no entity tags to compare, a listed tag never matches, so the condition holds; "*" matches
// the existing file and makes it fail.
Condition checkIfNoneMatch(const Request& req) {
  const std::string raw = req.header("If-None-Match");
  std::string header(trimAscii(raw));
  if (header.empty()) return Condition::None;
  return header == "*" ? Condition::False : Condition::True;
}

// False means the client's copy is still current, which the caller turns into a 304.
Condition checkIfModifiedSince(const Request& req, int64_t modTime) {
  if (!isGetOrHead(req)) return Condition::None;
  std::string header = req.header("If-Modified-Since");
  if (header.empty() || modTime <= 0) return Condition::None;
  std::optional<int64_t> since = parseHttpDate(header);
  if (!since) return Condition::None;
  return modTime <= *since ? Condition::False : Condition::True;
}

// A Range header stays in force only when If-Range names the file's modification time.
bool rangeStillValid(const Request& req, int64_t modTime) {
  if (!isGetOrHead(req)) return true;
  const std::string raw = req.header("If-Range");
  std::string header(trimAscii(raw));
  if (header.empty()) return true;
  if (header.front() == '"' || header.starts_with("W/")) return false;  // an entity tag: ours have none
  std::optional<int64_t> date = parseHttpDate(header);
  // Equality is required, not "no later than": parts of two different versions must not be joined,
  // even when the file on disk is the older one.
  return date && modTime > 0 && *date == modTime;
}

// Drops the headers describing a body, which an earlier handler may have set; Last-Modified stays.
void notModified(Response& res) {
  res.headers.remove("Content-Type");
  res.headers.remove("Content-Length");
  res.headers.remove("Content-Encoding");
  res.status = 304;
  res.body.clear();
  res.written = true;
}

// The answer that preconditions force, if any.
bool answeredByPreconditions(const Request& req, Response& res, int64_t modTime) {
  Condition ifMatch = checkIfMatch(req);
  // The date is consulted only when If-Match is absent; a present If-Match decides alone.
  if (ifMatch == Condition::None) ifMatch = checkIfUnmodifiedSince(req, modTime);
  if (ifMatch == Condition::False) {
    res.status = 412;
    res.written = true;
    return true;
  }
  switch (checkIfNoneMatch(req)) {
    case Condition::False:
      if (isGetOrHead(req)) {
        notModified(res);
      } else {
        res.status = 412;
        res.written = true;
      }
      return true;
    case Condition::None:
      if (checkIfModifiedSince(req, modTime) == Condition::False) {
        notModified(res);
        return true;
      }
      break;
    // An entity tag was sent and did not match, so If-Modified-Since is deliberately not consulted
    // and the file is served.
    case Condition::True:
      break;
  }
  return false;
}

// Accepts digits only, and the whole text must be used: "12x", "+5", an empty string and a value
// too big for 64 bits all give nullopt.
std::optional<uint64_t> parseNumber(std::string_view s) {
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

struct RangeParse {
  std::vector<ByteRange> ranges;
  bool invalid = false;    // malformed header
  bool noOverlap = false;  // every range starts past the end
};

// Cuts the list at commas and resolves each part against the file size. With size 1000,
// "bytes=0-99,200-" gives {0, 100} and {200, 800}. One malformed part rejects the whole header,
// and ranges may then hold earlier parts, so check invalid first.
RangeParse parseRanges(std::string_view header, uint64_t size) {
  RangeParse out;
  constexpr std::string_view kPrefix = "bytes=";
  if (!header.starts_with(kPrefix)) {
    out.invalid = true;
    return out;
  }
  header.remove_prefix(kPrefix.size());
  bool skippedPastEnd = false;
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    std::string_view part = trimAscii(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    // Empty list items are tolerated, so a bare "bytes=" yields no ranges and no error, and the
    // caller sends the whole file.
    if (part.empty()) continue;
    std::size_t dash = part.find('-');
    if (dash == std::string_view::npos) {
      out.invalid = true;
      return out;
    }
    std::string_view startText = trimAscii(part.substr(0, dash));
    std::string_view endText = trimAscii(part.substr(dash + 1));
    ByteRange r;
    if (startText.empty()) {  // the last N bytes
      std::optional<uint64_t> n = parseNumber(endText);
      if (!n) {
        out.invalid = true;
        return out;
      }
      // The min keeps the unsigned subtraction from wrapping. With size 1000, "-300" starts at
      // 700, and "-5000" starts at 0 and covers the whole file.
      r.start = size - std::min(*n, size);
      r.length = size - r.start;
    } else {
      std::optional<uint64_t> start = parseNumber(startText);
      if (!start) {
        out.invalid = true;
        return out;
      }
      // Leaving here also guarantees size is at least 1 below, so size - 1 cannot wrap.
      if (*start >= size) {
        skippedPastEnd = true;
        continue;
      }
      r.start = *start;
      if (endText.empty()) {
        r.length = size - r.start;
      } else {
        std::optional<uint64_t> end = parseNumber(endText);
        if (!end || *end < r.start) {
          out.invalid = true;
          return out;
        }
        // The end is inclusive and clamped to the last byte: "900-2000" of 1000 bytes gives 999 -
        // 900 + 1 = 100.
        r.length = std::min(*end, size - 1) - r.start + 1;
      }
    }
    out.ranges.push_back(r);
  }
  // One range inside the file is enough to drop the unsatisfiable ones silently.
  out.noOverlap = skippedPastEnd && out.ranges.empty();
  return out;
}

std::string sniffFile(int fd) {
  char buf[512];
  // pread leaves the descriptor's offset alone; a failed read is sniffed as empty content.
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  return sniffContentType(std::string_view(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
}

}  // namespace

// Opens the path as given, so the caller must already have confined it to the intended directory.
void serveFile(const Request& req, Response& res, const std::string& path) {
  // O_NONBLOCK keeps the open itself from hanging on a pipe without a writer, before the file type
  // can be checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (error == EACCES || error == EPERM) {
      res.error(403, "403 Forbidden");
    } else if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP) {
      res.error(404, "404 page not found");
    } else {
      res.error(500, "500 Internal Server Error");
    }
    return;
  }
  // Handed on with the reply, so that the server sends from the descriptor checked here.
  auto file = std::make_shared<const OpenedFile>(fd, path);
  // Only regular files: a directory is never listed, and a pipe or device would block the worker.
  if (!S_ISREG(st.st_mode)) {
    res.error(404, "404 page not found");
    return;
  }
  const int64_t modTime = st.st_mtim.tv_sec;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (modTime > 0) res.setHeader("Last-Modified", formatHttpDate(modTime));
  if (answeredByPreconditions(req, res, modTime)) return;

  // A type set before this call wins; otherwise the extension decides, and the content is read
  // only when the extension is unknown.
  if (!res.headers.has("Content-Type")) {
    std::string type = contentTypeByExtension(path);
    res.setHeader("Content-Type", type.empty() ? sniffFile(file->fd()) : type);
  }

  std::string rangeHeader = req.header("Range");
  // A stale If-Range cancels the range, not the request: the client gets the whole current file
  // with 200.
  if (!rangeHeader.empty() && !rangeStillValid(req, modTime)) rangeHeader.clear();
  int status = 200;
  ByteRange send{0, size};
  if (!rangeHeader.empty()) {
    RangeParse parsed = parseRanges(rangeHeader, size);
    if (parsed.invalid) {
      res.error(416, "invalid range");
      return;
    }
    // An empty file has nothing to cut, so any Range gets the whole (empty) body.
    if (parsed.noOverlap && size > 0) {
      res.setHeader("Content-Range", strf("bytes */%llu", static_cast<unsigned long long>(size)));
      res.error(416, "invalid range: failed to overlap");
      return;
    }
    // Several ranges get the whole file rather than a multipart body.
    if (parsed.ranges.size() == 1) {
      send = parsed.ranges.front();
      status = 206;
      // Content-Range wants the inclusive last byte, hence the - 1: start 200 and length 800 of
      // 1000 reads "bytes 200-999/1000".
      res.setHeader("Content-Range", strf("bytes %llu-%llu/%llu", static_cast<unsigned long long>(send.start),
                                          static_cast<unsigned long long>(send.start + send.length - 1),
                                          static_cast<unsigned long long>(size)));
    }
  }
  res.setHeader("Accept-Ranges", "bytes");
  res.status = status;
  res.body.clear();
  res.bodyFile = path;
  res.bodyFileOffset = send.start;
  res.bodyFileLength = send.length;
  res.bodyFileOpened = std::move(file);
  res.written = true;
}

// With prefix "/static/" and root "/srv/www", a request for "/static/css/a.css" opens
// "/srv/www/css/a.css".
Handler fileServer(std::string prefix, std::string root) {
  // Without this, an empty root joined to the cleaned path, which starts with a slash, would point
  // at the filesystem root.
  if (root.empty()) root = ".";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return [prefix = std::move(prefix), root = std::move(root)](Request& req, Response& res) {
    if (!req.path.starts_with(prefix)) {
      res.error(404, "404 page not found");
      return;
    }
    // A NUL byte is refused below because open() takes a C string and would stop at it, opening a
    // different name from the one requested.
    std::string_view name = std::string_view(req.path).substr(prefix.size());
    // An empty name or a trailing slash can only name a directory.
    if (name.empty() || name.ends_with('/') || name.find('\0') != std::string_view::npos) {
      res.error(404, "404 page not found");
      return;
    }
    // Cleaning a rooted path drops every ".." that would climb above the root.
    std::string clean = cleanPath("/" + std::string(name));
    // The root "/" is left out of the join, since the cleaned path already brings its leading
    // slash.
    serveFile(req, res, (root == "/" ? "" : root) + clean);
  };
}

}  // namespace vt::http
