/*
 * Builds a nested tree from a flat list of zip entries, sorts it and converts it to a JSON value.
 * TreeDraft first collects directories by path, with children held as path strings, and finish()
 * then turns these drafts into nested nodes. Entries may come in any order, since a missing parent
 * is made when a child needs it.
 */
#include "services/archive/archive_tree.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "platform/base/ascii.h"

namespace vt::services {

using namespace vt::zip;

namespace {

// Directory nodes under construction, keyed by path; std::map keeps their addresses stable.
struct DirDraft {
  std::string name;
  // Full paths, used as keys into the draft's map when the nodes are built.
  std::vector<std::string> childDirs;
  std::vector<ArchiveTreeNode> files;
};

class TreeDraft {
 public:
  // The draft of the directory at path (made with its parents when missing); null for "".
  DirDraft* dir(const std::string& path) {
    if (path.empty()) return nullptr;
    // A directory listed twice, or listed after its files, gets the same draft and so appears
    // once.
    if (auto it = dirs_.find(path); it != dirs_.end()) return &it->second;
    std::size_t slash = path.rfind('/');
    DirDraft& made = dirs_[path];
    made.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash == std::string::npos) {
      topDirs_.push_back(path);
    } else {
      // Each call passes a path one segment shorter, until one has no slash. For "a/b", "a" is
      // made as a top directory and "a/b" is added to its children.
      dir(path.substr(0, slash))->childDirs.push_back(path);
    }
    return &dirs_[path];
  }

  // For "a/b/c.txt" the node is named "c.txt" and goes into the draft of "a/b". Files are not
  // checked for duplicates: two entries with the same path give two nodes.
  void addFile(const ArchiveZipEntry& entry) {
    std::size_t slash = entry.relPath.rfind('/');
    ArchiveTreeNode node{slash == std::string::npos ? entry.relPath : entry.relPath.substr(slash + 1),
                         entry.relPath,
                         "file",
                         entry.sizeBytes,
                         {}};
    if (slash == std::string::npos) {
      topFiles_.push_back(std::move(node));
    } else {
      dir(entry.relPath.substr(0, slash))->files.push_back(std::move(node));
    }
  }

  // Moves the collected files out, so it can be called only once per draft.
  std::vector<ArchiveTreeNode> finish() { return nodes(topDirs_, std::move(topFiles_)); }

 private:
  std::vector<ArchiveTreeNode> nodes(const std::vector<std::string>& dirPaths, std::vector<ArchiveTreeNode> files) {
    std::vector<ArchiveTreeNode> out;
    for (const std::string& path : dirPaths) {
      DirDraft& d = dirs_.at(path);
      out.push_back(ArchiveTreeNode{d.name, path, "dir", 0, nodes(d.childDirs, std::move(d.files))});
    }
    for (ArchiveTreeNode& f : files) out.push_back(std::move(f));
    return out;
  }

  std::map<std::string, DirDraft> dirs_;
  std::vector<std::string> topDirs_;
  std::vector<ArchiveTreeNode> topFiles_;
};

}  // namespace

std::vector<ArchiveTreeNode> BuildArchiveTree(const std::vector<ArchiveZipEntry>& entries) {
  TreeDraft draft;
  for (const ArchiveZipEntry& entry : entries) {
    if (entry.isDir) {
      draft.dir(entry.relPath);
    } else {
      draft.addFile(entry);
    }
  }
  std::vector<ArchiveTreeNode> tree = draft.finish();
  sortArchiveTree(tree);
  return tree;
}

void sortArchiveTree(std::vector<ArchiveTreeNode>& nodes) {
  // The sort is stable, so names that differ only in ASCII case, such as "README" and "readme",
  // keep the order of the entries.
  std::stable_sort(nodes.begin(), nodes.end(), [](const ArchiveTreeNode& a, const ArchiveTreeNode& b) {
    bool aDir = a.type == "dir", bDir = b.type == "dir";
    if (aDir != bDir) return aDir;
    return lowerAscii(a.name) < lowerAscii(b.name);
  });
  for (ArchiveTreeNode& node : nodes)
    if (!node.children.empty()) sortArchiveTree(node.children);
}

Value archiveTreeValue(const std::vector<ArchiveTreeNode>& nodes) {
  List list;
  list.reserve(nodes.size());
  for (const ArchiveTreeNode& node : nodes) {
    Map m{{"name", node.name}, {"type", node.type}};
    if (!node.path.empty()) m["path"] = node.path;
    // An empty file therefore has no size and an empty directory no children; readers tell them
    // apart by type.
    if (node.size != 0) m["size"] = node.size;
    if (!node.children.empty()) m["children"] = archiveTreeValue(node.children);
    list.push_back(Value(std::move(m)));
  }
  return Value(std::move(list));
}

}  // namespace vt::services
