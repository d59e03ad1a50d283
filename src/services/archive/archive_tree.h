#pragma once
// Listed zip entries as a nested tree for the archive browser's JSON replies.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/zip/zip_listing.h"

namespace vt::services {

struct ArchiveTreeNode {
  std::string name;  // last path segment
  std::string path;  // full relative path
  std::string type;  // "dir" or "file"
  int64_t size = 0;  // files only
  std::vector<ArchiveTreeNode> children;

  bool operator==(const ArchiveTreeNode&) const = default;
};

// The sorted top-level nodes; directories that only appear as parents are made on the way.
std::vector<ArchiveTreeNode> BuildArchiveTree(const std::vector<zip::ArchiveZipEntry>& entries);

// Directories before files, then by lower-cased name, recursively.
void sortArchiveTree(std::vector<ArchiveTreeNode>& nodes);

// The JSON form: name and type always, path when non-empty, size when non-zero, children when
// there are any.
Value archiveTreeValue(const std::vector<ArchiveTreeNode>& nodes);

}  // namespace vt::services
