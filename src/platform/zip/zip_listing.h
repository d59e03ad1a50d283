#pragma once
// Listing of a zip archive's central directory through random access, bounded and cleaned, so
// archives can be shown as a tree without being unpacked.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/reader_at.h"

namespace vt::zip {

inline constexpr int64_t kDefaultZipMaxEntries = 500;
inline constexpr int64_t kDefaultZipMaxUnpackedBytes = 52428800;

struct ArchiveZipEntry {
  std::string relPath;  // "/"-separated, no leading or trailing "/"
  bool isDir = false;
  int64_t sizeBytes = 0;       // uncompressed; 0 for directories
  int64_t compressedSize = 0;  // as recorded; 0 for directories the listing adds

  bool operator==(const ArchiveZipEntry&) const = default;
};

struct ArchiveZipIndexResult {
  std::vector<ArchiveZipEntry> entries;  // directories first, then by lower-cased path
  bool truncated = false;                // the entry limit cut the listing short
  int64_t totalFiles = 0;                // entries.size(), directories included
};

// The stored name cleaned into a relative path, and whether it may be listed: names that climb
// out of the tree ("..") are refused. An accepted path may be empty.
std::pair<std::string, bool> sanitizeZipRelPath(std::string_view storedName);

// Reads only the end record and the central directory. maxEntries <= 0 means 500, maxBytes <= 0
// means 50 MiB of declared uncompressed size; going over maxBytes fails the listing, reaching
// maxEntries truncates it.
Result<ArchiveZipIndexResult> ListZipFromReaderAt(const ReaderAt& source, int64_t size, int64_t maxEntries,
                                                  int64_t maxBytes);

}  // namespace vt::zip
