#pragma once
// A zip archive on disk, read entry by entry.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/base/error.h"

struct zip;
struct zip_file;

namespace vt::zip {

struct ZipEntryInfo {
  std::string name;                   // as stored
  std::optional<std::uint64_t> size;  // uncompressed, when recorded
};

// The bytes of one entry, decompressed.
class ZipEntryStream {
 public:
  // Up to buffer.size() bytes; 0 at the end. Fails with libzip's text.
  Result<std::size_t> read(std::span<char> buffer);

 private:
  friend class ZipArchive;
  struct Close {
    void operator()(zip_file* f) const;
  };
  explicit ZipEntryStream(zip_file* file) : file_(file) {}
  std::unique_ptr<zip_file, Close> file_;
};

class ZipArchive {
 public:
  // Fails with libzip's text for a missing or broken archive.
  static Result<ZipArchive> open(const std::string& path);

  std::int64_t entryCount() const;
  Result<ZipEntryInfo> entry(std::int64_t index) const;
  // The archive must outlive the stream.
  Result<ZipEntryStream> openEntry(std::int64_t index) const;

 private:
  struct Discard {
    void operator()(::zip* z) const;
  };
  explicit ZipArchive(::zip* archive) : archive_(archive) {}
  std::unique_ptr<::zip, Discard> archive_;
};

}  // namespace vt::zip
