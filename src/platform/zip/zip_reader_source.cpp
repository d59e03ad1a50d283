/*
 * Lets libzip read an archive through a ReaderAt, as a seekable source that cannot be written.
 * libzip drives it by commands to callback, which keeps the position; read serves bytes from one
 * cached chunk and calls fill when the chunk does not cover them. Failures are recorded twice:
 * error_ for libzip to query, and readError_ as readable text.
 */
#include "platform/zip/zip_reader_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vt::zip {

// The source keeps a plain pointer to this object, which must therefore stay alive and in place as
// long as the source is in use.
Result<zip_source_t*> ZipReaderSource::makeSource() {
  zip_error_init(&error_);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_function_create(&ZipReaderSource::callback, this, &err);
  if (!src) {
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return fail(text);
  }
  zip_error_fini(&err);
  return src;
}

zip_int64_t ZipReaderSource::callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<ZipReaderSource*>(self);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->pos_ = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return s->read(static_cast<char*>(data), len);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:  // the object is owned by the caller
      return 0;
    case ZIP_SOURCE_STAT: {
      if (len < sizeof(zip_stat_t)) {
        zip_error_set(&s->error_, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = static_cast<zip_uint64_t>(s->size_);
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error_, data, len);
    case ZIP_SOURCE_SEEK: {
      // libzip works out the target from the request in data and rejects one outside the source;
      // the position then stays as it was.
      zip_int64_t at =
          zip_source_seek_compute_offset(s->pos_, static_cast<zip_uint64_t>(s->size_), data, len, &s->error_);
      if (at < 0) return -1;
      s->pos_ = static_cast<zip_uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s->pos_);
    case ZIP_SOURCE_SUPPORTS:
      // The list must end with -1. It names no write command, so libzip treats the source as
      // read-only.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&s->error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Loads [offset, offset + want) into the chunk; false (with the error recorded) on failure.
bool ZipReaderSource::fill(int64_t offset, std::size_t want) {
  // Counts what is requested, before reading, so bytes fetched again after a seek are charged
  // again.
  if (fetched_ + static_cast<int64_t>(want) > budget_) {
    readError_ = "central directory too large";
    zip_error_set(&error_, ZIP_ER_READ, EFBIG);
    return false;
  }
  fetched_ += static_cast<int64_t>(want);
  chunk_.resize(want);
  ReadAtResult r = reader_.ReadAt(std::span<char>(chunk_.data(), want), offset);
  chunk_.resize(r.bytes);
  chunkStart_ = offset;
  // read never asks beyond size_, so a short result means the data ends before its stated size.
  if (r.ok() && r.bytes == want) return true;
  readError_ = r.status == ReadStatus::ok ? "unexpected EOF" : r.error;
  // Emptied so that a later read cannot be served from a partial chunk.
  chunk_.clear();
  zip_error_set(&error_, ZIP_ER_READ, EIO);
  return false;
}

zip_int64_t ZipReaderSource::read(char* out, zip_uint64_t len) {
  if (pos_ >= static_cast<zip_uint64_t>(size_)) return 0;
  std::size_t n = static_cast<std::size_t>(std::min<zip_uint64_t>(len, static_cast<zip_uint64_t>(size_) - pos_));
  const int64_t at = static_cast<int64_t>(pos_);
  // The whole range must lie in the chunk: one holding 500 bytes from 1000 serves 300 bytes at
  // 1200 but not at 1300.
  bool cached = at >= chunkStart_ && at + static_cast<int64_t>(n) <= chunkStart_ + static_cast<int64_t>(chunk_.size());
  if (!cached) {
    // Large reads (the end-of-archive search) go straight through as one request.
    std::size_t want = std::max(n, std::min<std::size_t>(kChunk, static_cast<std::size_t>(size_ - at)));
    if (!fill(at, want)) return -1;
  }
  // After a fill chunkStart_ equals at, so the copy begins at the chunk's first byte; on a cache
  // hit it begins further in.
  std::memcpy(out, chunk_.data() + (at - chunkStart_), n);
  pos_ += n;
  return static_cast<zip_int64_t>(n);
}

}  // namespace vt::zip
