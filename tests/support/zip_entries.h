#pragma once
// Listed zip entries as the listing tests compare them.
#include <vector>

#include "platform/zip/zip_listing.h"

namespace vt::test {

using Entries = std::vector<zip::ArchiveZipEntry>;

inline zip::ArchiveZipEntry dir(const char* path) { return {path, true, 0, 0}; }

// Entries without the compressed sizes, which depend on the compressor.
inline Entries withoutCompressed(Entries entries) {
  for (auto& e : entries) e.compressedSize = 0;
  return entries;
}

}  // namespace vt::test
