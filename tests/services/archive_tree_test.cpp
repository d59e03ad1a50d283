/*
 * Checks how a flat zip listing becomes a nested tree in JSON. Entries pass through
 * BuildArchiveTree and archiveTreeValue, and the encoded text is compared whole, so node order and
 * omitted fields count as much as names. A second test hands sortArchiveTree a tree built by hand,
 * apart from the building step.
 */
#include "services/archive/archive_tree.h"

#include <gtest/gtest.h>

#include "platform/base/json_encode.h"
#include "support/zip_entries.h"

namespace vt::services {

using namespace vt::zip;

namespace {

ArchiveZipEntry file(const char* path, int64_t size) { return {path, false, size, size}; }

std::string treeJSON(const std::vector<ArchiveZipEntry>& entries) {
  return encodeJSON(archiveTreeValue(BuildArchiveTree(entries)));
}

TEST(ArchiveTree, BuildsNestedSortedNodes) {
  struct Case {
    const char* what;
    std::vector<ArchiveZipEntry> entries;
    const char* json;
  };
  // Byte order would put "B.txt" before "a.txt", so the first case fails if case is not ignored.
  // In the third, app.c implies src and src/main before their own entries arrive, and those
  // entries must not add second nodes.
  const Case cases[] = {
      {"directories first, then names ignoring case",
       {file("B.txt", 2), file("a.txt", 1), test::dir("Z")},
       R"([{"name":"Z","path":"Z","type":"dir"},{"name":"a.txt","path":"a.txt","size":1,"type":"file"},)"
       R"({"name":"B.txt","path":"B.txt","size":2,"type":"file"}])"},
      {"a deep directory alone still shows its parent",
       {test::dir("a/b")},
       R"([{"children":[{"name":"b","path":"a/b","type":"dir"}],"name":"a","path":"a","type":"dir"}])"},
      {"files before their directories' entries, empty files without size",
       {file("src/main/app.c", 0), file("src/x.h", 7), test::dir("src"), test::dir("src/main")},
       R"([{"children":[{"children":[{"name":"app.c","path":"src/main/app.c","type":"file"}],)"
       R"("name":"main","path":"src/main","type":"dir"},{"name":"x.h","path":"src/x.h","size":7,"type":"file"}],)"
       R"("name":"src","path":"src","type":"dir"}])"},
      {"nothing", {}, "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(treeJSON(c.entries), c.json) << c.what;
}

TEST(ArchiveTree, SortingReachesEveryLevel) {
  std::vector<ArchiveTreeNode> nodes{
      {"b", "b", "file", 1, {}},
      {"d", "d", "dir", 0, {{"z", "d/z", "file", 1, {}}, {"Y", "d/Y", "file", 1, {}}, {"x", "d/x", "dir", 0, {}}}},
  };
  sortArchiveTree(nodes);
  // The children below are read from nodes[0], so the directory must already be in front.
  ASSERT_EQ(nodes[0].name, "d");
  EXPECT_EQ(nodes[1].name, "b");
  std::vector<std::string> children;
  for (const auto& child : nodes[0].children) children.push_back(child.name);
  EXPECT_EQ(children, (std::vector<std::string>{"x", "Y", "z"}));
}

}  // namespace
}  // namespace vt::services
