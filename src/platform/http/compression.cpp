/*
 * Wraps a handler so that its finished replies are compressed to suit the request's
 * Accept-Encoding. The inner handler runs first; the reply is then filtered by status, existing
 * coding and media type. Bodies in memory are compressed quickly for each reply, while files are
 * compressed harder and the result kept in a cache shared between requests, valid as long as the
 * file's stamp is unchanged. When compression fails or does not apply, the original body stays in
 * place.
 */
#include "platform/http/compression.h"

#include <brotli/encode.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/ascii.h"
#include "platform/http/media_type.h"

namespace vt::http {
namespace {

// The weight of one Accept-Encoding entry's parameters ("q=0.5"); 1 without one.
double entryWeight(std::string_view params) {
  // Parameters other than q are skipped, and the first q decides. A q whose value is not a number
  // counts as 0, which refuses the coding.
  while (!params.empty()) {
    std::size_t semi = params.find(';');
    std::string_view param = trimAscii(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view{} : params.substr(semi + 1);
    if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') continue;
    std::string value(trimAscii(param.substr(2)));
    char* end = nullptr;
    double q = std::strtod(value.c_str(), &end);
    return end == value.c_str() ? 0 : q;
  }
  return 1;
}

std::optional<std::string> gzipText(std::string_view data, int level) {
  z_stream zs{};
  // 15 window bits plus 16: a gzip wrapper rather than zlib's.
  if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  // deflateBound gives room for the worst case, so one deflate call with Z_FINISH can complete the
  // stream.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  // total_out is read before deflateEnd releases the stream state.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

std::optional<std::string> brotliText(std::string_view data, int quality) {
  // size goes into the encoder as the buffer's capacity and comes back as the compressed length,
  // hence the resize at the end. A bound of 0 means the input is too large for one to be computed.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) return std::nullopt;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// Vary tells caches that the reply depends on the request's Accept-Encoding. Existing names are
// kept: "Origin" becomes "Origin, Accept-Encoding".
void addVary(Response& res) {
  std::string vary = res.headers.get("Vary");
  if (vary.find("Accept-Encoding") != std::string::npos || vary.find("accept-encoding") != std::string::npos) return;
  res.setHeader("Vary", vary.empty() ? std::string("Accept-Encoding") : vary + ", Accept-Encoding");
}

void useCoding(Response& res, Coding coding) {
  res.setHeader("Content-Encoding", std::string(codingName(coding)));
  // Byte ranges would count in the compressed text, which nobody asked for.
  res.headers.remove("Accept-Ranges");
}

// What identifies one version of a file on disk.
struct FileStamp {
  // Device and inode catch a file renamed over the path even when its size and modification time
  // equal the old one's.
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modSeconds = 0;
  int64_t modNanos = 0;
  bool operator==(const FileStamp&) const = default;
};

struct KeptFile {
  FileStamp stamp;
  // Shared ownership lets a reply go on sending a body that has since been dropped from the cache.
  std::shared_ptr<const std::string> body;
};

// Compressed files, kept per path and coding while their stamp holds, within a byte budget.
class KeptFiles {
 public:
  explicit KeptFiles(std::size_t budget) : budget_(budget) {}

  // A changed stamp counts as a miss. The stale entry stays, still counted in the budget, until
  // keep() replaces or drops it.
  std::shared_ptr<const std::string> find(const std::string& key, const FileStamp& stamp) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(key);
    return it != files_.end() && it->second.stamp == stamp ? it->second.body : nullptr;
  }

  // Keeps `body` unless it does not fit the budget even after dropping the other kept files.
  void keep(const std::string& key, const FileStamp& stamp, std::shared_ptr<const std::string> body) {
    std::lock_guard lock(mutex_);
    // The old entry goes first: its size must leave used_, and emplace would not overwrite an
    // existing key.
    if (auto it = files_.find(key); it != files_.end()) {
      used_ -= it->second.body->size();
      files_.erase(it);
    }
    // Checked before the loop so that a body too big for the whole budget does not empty the cache
    // for nothing.
    if (body->size() > budget_) return;
    // Entries are dropped in key order, not by age. With a budget of 100, 90 used and a new body
    // of 30, they go until used_ is 70 or less.
    while (used_ + body->size() > budget_ && !files_.empty()) {
      used_ -= files_.begin()->second.body->size();
      files_.erase(files_.begin());
    }
    used_ += body->size();
    files_.emplace(key, KeptFile{stamp, std::move(body)});
  }

 private:
  std::mutex mutex_;
  std::size_t budget_;
  // Sum of the body sizes in files_; both change together under the mutex.
  std::size_t used_ = 0;
  std::map<std::string, KeptFile> files_;
};

std::optional<FileStamp> stampOf(const Response& res) {
  struct stat st {};
  // The open descriptor is used only if it belongs to the path the reply names now; otherwise the
  // path itself is looked up.
  const int fd = res.bodyFileOpened && res.bodyFileOpened->path() == res.bodyFile ? res.bodyFileOpened->fd() : -1;
  if (fd >= 0 ? ::fstat(fd, &st) != 0 : ::stat(res.bodyFile.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, static_cast<int64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::optional<std::string> readFile(const std::string& path, std::size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data(size, '\0');
  std::size_t done = 0;
  // An error or an early end of file stops the loop, and a short read gives no result, so a file
  // that shrank after its stamp was taken is not cached cut off.
  while (done < size) {
    const ssize_t n = ::pread(fd, data.data() + done, size - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != size) return std::nullopt;
  return data;
}

// A reply carrying part of a file must keep its original bytes, because its offsets refer to the
// uncompressed file.
bool wholeFileReply(const Response& res, const FileStamp& stamp) {
  return res.status == 200 && res.bodyFileOffset == 0 && res.bodyFileLength == static_cast<uint64_t>(stamp.size) &&
         !res.headers.has("Content-Range");
}

void compressFileReply(Response& res, Coding coding, const CompressionOptions& options, KeptFiles& kept) {
  std::optional<FileStamp> stamp = stampOf(res);
  if (!stamp || !wholeFileReply(res, *stamp)) return;
  if (stamp->size < static_cast<int64_t>(options.minBytes)) return;
  if (stamp->size > static_cast<int64_t>(options.maxFileBytes)) return;
  // Set before the Identity return, because the uncompressed reply was also chosen by
  // Accept-Encoding.
  addVary(res);
  if (coding == Coding::Identity) return;
  // The coding is part of the key, so the gzip and br forms of one path are kept side by side.
  const std::string key = res.bodyFile + "\n" + std::string(codingName(coding));
  std::shared_ptr<const std::string> body = kept.find(key, *stamp);
  // find() and keep() lock separately and the compression runs between them without the lock. Two
  // requests may therefore both compress the same file, and the later keep() replaces the earlier
  // entry.
  if (!body) {
    std::optional<std::string> data = readFile(res.bodyFile, static_cast<std::size_t>(stamp->size));
    if (!data) return;
    std::optional<std::string> packed = compressText(*data, coding, Effort::Thorough);
    if (!packed) return;
    body = std::make_shared<const std::string>(std::move(*packed));
    kept.keep(key, *stamp, body);
  }
  res.sharedBody = std::move(body);
  // The file fields are cleared so that the reply has a single source for its body.
  res.bodyFile.clear();
  res.bodyFileOpened.reset();
  res.bodyFileOffset = 0;
  res.bodyFileLength = 0;
  useCoding(res, coding);
}

void compressBodyReply(Response& res, Coding coding, const CompressionOptions& options) {
  if (res.sharedBody || res.body.size() < options.minBytes || res.headers.has("Content-Range")) return;
  addVary(res);
  if (coding == Coding::Identity) return;
  std::optional<std::string> packed = compressText(res.body, coding, Effort::Quick);
  // A result no smaller than the original is thrown away and the body goes out as it was, with
  // Vary still set.
  if (!packed || packed->size() >= res.body.size()) return;
  res.body = std::move(*packed);
  useCoding(res, coding);
}

}  // namespace

Coding pickCoding(std::string_view acceptEncoding) {
  // Optionals tell a coding that was not named from one refused with q=0. For "br;q=0, *" brotli
  // stays 0 and gzip takes the star's 1, so gzip is picked.
  std::optional<double> gzip, brotli, any;
  std::string_view rest = acceptEncoding;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view entry = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    std::size_t semi = entry.find(';');
    std::string_view name = trimAscii(entry.substr(0, semi));
    double weight = semi == std::string_view::npos ? 1 : entryWeight(entry.substr(semi + 1));
    if (equalFoldAscii(name, "gzip") || equalFoldAscii(name, "x-gzip")) gzip = weight;
    if (equalFoldAscii(name, "br")) brotli = weight;
    if (name == "*") any = weight;
  }
  // "*" speaks for the codings the list does not name.
  const double gzipWeight = gzip.value_or(any.value_or(0));
  const double brotliWeight = brotli.value_or(any.value_or(0));
  // Brotli wins ties: "gzip, br" gives Brotli, "gzip, br;q=0.5" gives Gzip. An empty header leaves
  // both at 0 and ends in Identity.
  if (brotliWeight > 0 && brotliWeight >= gzipWeight) return Coding::Brotli;
  if (gzipWeight > 0) return Coding::Gzip;
  return Coding::Identity;
}

std::string_view codingName(Coding coding) {
  switch (coding) {
    case Coding::Gzip:
      return "gzip";
    case Coding::Brotli:
      return "br";
    case Coding::Identity:
      break;
  }
  return "identity";
}

bool compressibleType(std::string_view contentType) {
  const std::string type = parseMediaType(contentType).type;
  if (type.starts_with("text/")) return true;
  return type == "application/json" || type == "application/javascript" || type == "application/xml" ||
         type == "image/svg+xml" || type.ends_with("+json") || type.ends_with("+xml");
}

// Quick is used for bodies compressed anew per reply, Thorough for files whose result can be
// reused. Identity gives no result, so callers return before asking for it.
std::optional<std::string> compressText(std::string_view data, Coding coding, Effort effort) {
  switch (coding) {
    case Coding::Gzip:
      return gzipText(data, effort == Effort::Quick ? 5 : 9);
    case Coding::Brotli:
      return brotliText(data, effort == Effort::Quick ? 4 : 9);
    case Coding::Identity:
      break;
  }
  return std::nullopt;
}

Handler compressReplies(Handler next, CompressionOptions options) {
  // Held by shared pointer so that copies of the returned handler use the same cache and mutex.
  auto kept = std::make_shared<KeptFiles>(options.keptFileBytes);
  return [next = std::move(next), options, kept](Request& req, Response& res) {
    next(req, res);
    // 1xx, 204 and 304 replies carry no body to compress.
    if (res.status == 204 || res.status == 304 || res.status < 200) return;
    // A reply that already has a coding is left alone, since a second one would wrap the first.
    if (res.headers.has("Content-Encoding") || !compressibleType(res.headers.get("Content-Type"))) return;
    const Coding coding = pickCoding(req.header("Accept-Encoding"));
    if (res.bodyFile.empty()) {
      compressBodyReply(res, coding, options);
    } else {
      compressFileReply(res, coding, options, *kept);
    }
  };
}

}  // namespace vt::http
