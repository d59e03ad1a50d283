#pragma once
// A libzip source over a ReaderAt. Small reads are served from one read-ahead chunk, so libzip's
// many small reads of the central directory become a few requests of a few kilobytes. The bytes
// fetched are capped: libzip loads the whole central directory before any entry limit applies,
// so an archive with millions of tiny entries must not cost that many reads and allocations.
#include <zip.h>

#include <cstdint>
#include <string>

#include "platform/base/error.h"
#include "platform/base/reader_at.h"

namespace vt::zip {

class ZipReaderSource {
 public:
  static constexpr std::size_t kChunk = 8192;
  static constexpr int64_t kDefaultReadBudget = 16 << 20;

  ZipReaderSource(const ReaderAt& reader, int64_t size, int64_t readBudget = kDefaultReadBudget)
      : reader_(reader), size_(size), budget_(readBudget) {}
  ZipReaderSource(const ZipReaderSource&) = delete;
  ZipReaderSource& operator=(const ZipReaderSource&) = delete;

  // The libzip source; libzip owns it once an archive is opened on it. This object must outlive it.
  Result<zip_source_t*> makeSource();
  // The reader's own failure text behind libzip's last read error, "" when there was none.
  const std::string& readError() const { return readError_; }

 private:
  static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
  zip_int64_t read(char* out, zip_uint64_t len);
  bool fill(int64_t offset, std::size_t want);

  const ReaderAt& reader_;
  int64_t size_;
  int64_t budget_;
  int64_t fetched_ = 0;
  zip_uint64_t pos_ = 0;
  int64_t chunkStart_ = 0;
  std::string chunk_;
  std::string readError_;
  zip_error_t error_{};
};

}  // namespace vt::zip
