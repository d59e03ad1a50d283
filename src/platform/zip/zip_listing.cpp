/*
 * Turns a zip's central directory into a bounded, sorted list of files and directories without
 * unpacking any entry. ListZipFromReaderAt opens the archive through a ZipReaderSource, cleans and
 * filters each stored name, then adds the directories that are only implied by file paths. Two
 * limits act differently: too much declared size fails the call, while too many entries cut the
 * list short.
 */
#include "platform/zip/zip_listing.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <unordered_set>

#include "platform/base/ascii.h"
#include "platform/zip/zip_reader_source.h"

namespace vt::zip {

namespace {

constexpr zip_uint8_t kOpsysMacOSX = 19;
constexpr zip_uint32_t kMsdosDirectory = 0x10;

struct ZipDiscard {
  void operator()(zip_t* za) const { zip_discard(za); }
};

// The entry's stored mode marks a directory, as a name ending in "/" does.
bool storedAsDirectory(zip_t* za, zip_uint64_t index, std::string_view rawName) {
  if (rawName.ends_with('/')) return true;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
  switch (opsys) {
    case ZIP_OPSYS_UNIX:
    case kOpsysMacOSX:
      // Unix keeps the file mode in the upper 16 bits: 0x41ED0000 shifts down to octal 040755, a
      // directory.
      return S_ISDIR(attributes >> 16);
    case ZIP_OPSYS_DOS:
    case ZIP_OPSYS_WINDOWS_NTFS:
    case ZIP_OPSYS_VFAT:
      return (attributes & kMsdosDirectory) != 0;
    default:
      return false;
  }
}

int64_t clampToInt64(zip_uint64_t v) {
  return v > static_cast<zip_uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                            : static_cast<int64_t>(v);
}

// Being stable, the sort keeps the earlier order for paths that differ only in case.
void sortEntries(std::vector<ArchiveZipEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const ArchiveZipEntry& a, const ArchiveZipEntry& b) {
    if (a.isDir != b.isDir) return a.isDir;
    return lowerAscii(a.relPath) < lowerAscii(b.relPath);
  });
}

}  // namespace

Result<ArchiveZipIndexResult> ListZipFromReaderAt(const ReaderAt& source, int64_t size, int64_t maxEntries,
                                                  int64_t maxBytes) {
  if (size <= 0) return fail("invalid zip size");
  if (maxEntries <= 0) maxEntries = kDefaultZipMaxEntries;
  if (maxBytes <= 0) maxBytes = kDefaultZipMaxUnpackedBytes;

  // Declared before the archive handle so that it is destroyed after it; libzip calls back into
  // the adapter until the archive is discarded.
  ZipReaderSource adapter(source, size);
  auto src = adapter.makeSource();
  if (!src) return fail("zip reader: " + src.error().message);
  zip_error_t openError;
  zip_error_init(&openError);
  std::unique_ptr<zip_t, ZipDiscard> za(zip_open_from_source(*src, ZIP_RDONLY, &openError));
  if (!za) {
    // libzip takes over the source only when opening succeeds, so on failure it must be freed
    // here.
    zip_source_free(*src);
    // The adapter's own message, when there is one, tells more than libzip's general code.
    std::string reason = adapter.readError().empty() ? zip_error_strerror(&openError) : adapter.readError();
    zip_error_fini(&openError);
    return fail("zip reader: " + reason);
  }
  zip_error_fini(&openError);

  ArchiveZipIndexResult result;
  std::unordered_set<std::string> taken;
  std::set<std::string> parents;
  int64_t unpacked = 0;
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(za.get(), index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    std::string_view rawName = st.name;
    auto [path, acceptable] = sanitizeZipRelPath(rawName);
    if (!acceptable || path.empty()) continue;
    const bool isDir = storedAsDirectory(za.get(), index, rawName);
    // Makes "docs/" and "docs" the same path for the duplicate check below, where the first entry
    // wins.
    if (isDir && path.ends_with('/')) path.pop_back();
    if (path.empty() || !taken.insert(path).second) continue;
    if (!isDir) {
      // A declared size beyond any limit (even one that overflows) fails the listing.
      zip_uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
      // unpacked never exceeds maxBytes, so the subtraction cannot go negative, and comparing
      // before adding avoids overflow. With a limit of 100 and 70 used, a declared 40 is over the
      // remaining 30 and fails.
      if (declared > static_cast<zip_uint64_t>(maxBytes - unpacked)) return fail("uncompressed size exceeds limit");
      unpacked += static_cast<int64_t>(declared);
    }
    // Reached only when one more entry is waiting, so an archive with exactly maxEntries entries
    // is not marked truncated here.
    if (static_cast<int64_t>(result.entries.size()) >= maxEntries) {
      result.truncated = true;
      break;
    }
    ArchiveZipEntry entry{path, isDir, 0, 0};
    if (!isDir) {
      entry.sizeBytes = static_cast<int64_t>((st.valid & ZIP_STAT_SIZE) ? st.size : 0);
      entry.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? clampToInt64(st.comp_size) : 0;
    }
    if (isDir) parents.insert(path);
    // A file "a/b/c.txt" records "a" and "a/b".
    for (std::size_t slash = path.find('/'); !isDir && slash != std::string::npos; slash = path.find('/', slash + 1))
      parents.insert(path.substr(0, slash));
    result.entries.push_back(std::move(entry));
  }

  // The set is ordered, so "a" comes before "a/b" and a cut list keeps the outer directory. Added
  // directories count towards maxEntries too.
  for (const std::string& dir : parents) {
    if (taken.contains(dir)) continue;
    if (static_cast<int64_t>(result.entries.size()) >= maxEntries) {
      result.truncated = true;
      break;
    }
    taken.insert(dir);
    result.entries.push_back(ArchiveZipEntry{dir, true, 0, 0});
  }

  sortEntries(result.entries);
  result.totalFiles = static_cast<int64_t>(result.entries.size());
  return result;
}

}  // namespace vt::zip
