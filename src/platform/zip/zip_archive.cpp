/*
 * Wraps libzip's archive and file handles in owning objects and turns its error reports into
 * failed Results. An archive is opened read-only, and its entries are then described or streamed
 * by index.
 */
#include "platform/zip/zip_archive.h"

#include <zip.h>

namespace vt::zip {

void ZipEntryStream::Close::operator()(zip_file* f) const { zip_fclose(f); }
// Discarding frees the handle without writing anything back, which suits a read-only archive.
void ZipArchive::Discard::operator()(::zip* z) const { zip_discard(z); }

Result<std::size_t> ZipEntryStream::read(std::span<char> buffer) {
  zip_int64_t n = zip_fread(file_.get(), buffer.data(), buffer.size());
  if (n < 0) return fail(zip_file_strerror(file_.get()));
  return static_cast<std::size_t>(n);
}

Result<ZipArchive> ZipArchive::open(const std::string& path) {
  int openError = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &openError);
  if (!archive) {
    zip_error_t err;
    zip_error_init_with_code(&err, openError);
    // Copied into a string first, because zip_error_fini frees the text that zip_error_strerror
    // returned.
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return fail(std::move(text));
  }
  return ZipArchive(archive);
}

std::int64_t ZipArchive::entryCount() const { return zip_get_num_entries(archive_.get(), 0); }

Result<ZipEntryInfo> ZipArchive::entry(std::int64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (index < 0 || zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
      !(st.valid & ZIP_STAT_NAME)) {
    return fail("stat");
  }
  ZipEntryInfo info{.name = st.name};
  if (st.valid & ZIP_STAT_SIZE) info.size = st.size;
  return info;
}

Result<ZipEntryStream> ZipArchive::openEntry(std::int64_t index) const {
  zip_file_t* file = index < 0 ? nullptr : zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0);
  if (!file) return fail(zip_strerror(archive_.get()));
  return ZipEntryStream(file);
}

}  // namespace vt::zip
